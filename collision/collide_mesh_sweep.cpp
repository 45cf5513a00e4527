// The triangle-mesh primitives against one level triangle: the static oriented box, ranked by how
// near its triangles' corners come to the level triangle's, and the moving meshes, which keep every
// point of the first contact in time. Several level triangles often report one spot at one time (a
// mesh corner on a shared edge): such points become one result, and the pairing of level and mesh
// triangle that best faces the motion is the one it keeps.
#include "collision/collide_clip.h"
#include "collision/collide_sat.h"
#include "collision/collision_info.h"
#include "foundation/core/fatal.h"

namespace {

// Cosine between a face's start and end normals: at or above it, with the two about 0.08 degrees
// apart or less, the face is swept as a plain translation.
constexpr float kNotTurning = 0.99999899f;
constexpr float kBisectStop = 0.001f;
// About 2.6 degrees: level triangles whose normals differ by less count as one flat surface when
// contacts are merged.
constexpr float kCoplanar = 0.999f;
constexpr float kThird = 0.33333334f;
const char* const kSweepSource = "collide_mesh_sweep";

SEdgeTri edgeTriOf(const SCollisionTri& tri)
{
    SEdgeTri out;
    // This copies just the base record, so the edges have to be computed afterwards from the
    // copied vertices.
    static_cast<SCollisionTri&>(out) = tri;
    out.computeEdges();
    return out;
}

// A mesh face at time 0 in the form the triangle tests take; a mesh's faces own all their features.
SEdgeTri faceTri(const SCollisionCollideMesh::SFaceStart& face)
{
    SEdgeTri out;
    for (int r = 0; r < 3; ++r) {
        // The fourth column holds the components of the normal, so copying all four brings the
        // normal along with the corners.
        for (int c = 0; c < 4; ++c) {
            out.v[r][c] = face.v[r][c];
        }
        out.setEdge(r, face.edge[r]);
    }
    out.flags = kTriAllFlags;
    return out;
}

CVector centroid(const SCollisionTri& tri)
{
    return (tri.vertex(0) + tri.vertex(1) + tri.vertex(2)) * kThird;
}

CVector faceCentroid(const SCollisionCollideMesh::SFaceStart& face)
{
    return (face.vertex(0) + face.vertex(1) + face.vertex(2)) * kThird;
}

CVector faceEndNormal(const SCollisionCollideMesh::SFaceEnd& face)
{
    return CVector(face.v[0][3], face.v[1][3], face.v[2][3]);
}

// The comparison is exact, with no tolerance: corners that differ in the last bit count as
// different.
bool sameVertex(const CVector& a, const CVector& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool nearAnyVertex(const CVector& p, const SCollisionTri& tri)
{
    for (int k = 0; k < 3; ++k) {
        if ((p - tri.vertex(k)).lengthSq() <= CCollisionInfo::kNearTolSq) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Here maxT serves as a distance, not a time: each face that cuts the level triangle is ranked by
// the smallest of the nine corner-to-corner distances, and faces tied for nearest share the list.
// Returns true if this triangle added a result or cleared older ones.
bool CCollisionInfo::meshIntersectTriangle(const SCollisionCollideMesh& m, const SCollisionTri& triangle)
{
    const SEdgeTri level = edgeTriOf(triangle);
    bool hit = false;
    for (int j = 0; j < m.faceCount; ++j) {
        const SCollisionCollideMesh::SFaceStart& face = m.faceStarts[j];
        if (!testTriTri(faceTri(face), level)) {
            continue;
        }
        float nearestSq = (face.vertex(0) - triangle.vertex(0)).lengthSq();
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                const float d = (face.vertex(a) - triangle.vertex(b)).lengthSq();
                nearestSq = d < nearestSq ? d : nearestSq;
            }
        }
        // Squares are compared, so a losing face costs no root. With maxT at 2, a nearest square
        // of 1 gives -3 and clears the list, 9 gives 5 and is skipped, and one within kLengthTolSq
        // of 4 joins the results already kept.
        const float delta = nearestSq - maxT * maxT;
        if (delta > kLengthTolSq) {
            continue;
        }
        if (delta < -kLengthTolSq) {
            resetIntersectionResults();
            hit = true;
        }
        updateIntersectT(sqrtf(nearestSq));
        SCollisionResult* const slot = nextResult();
        // hit can already be true here, because clearing the older results counts as a change even
        // if no slot follows.
        if (slot == nullptr) {
            return hit;
        }
        static_cast<SCollisionContext&>(*slot) = context;
        slot->userIndex2 = j;
        // The reported point is the middle of the level triangle, not a measured point of contact.
        slot->point = centroid(triangle);
        slot->normal = triangle.normal();
        slot->triCopy = triangle;
        slot->triCopyWord = 0;
        hit = true;
    }
    return hit;
}

// Sweeps each face through bisectmotion, which leaves the contact time in meshSweepT and the
// points in list. An earlier contact empties the results and lowers maxT; one at about the same
// time adds its points or merges them into results already there.
bool CCollisionInfo::meshSweepTriangle(const SCollisionCollideMesh& m, const SCollisionTri& triangle)
{
    if (boxRejectsTri(sweptBox, triangle)) {
        return false;
    }
    const SEdgeTri level = edgeTriOf(triangle);
    const int countOnEntry = resultCount;
    SCollisionResult pattern;
    pattern.reset();
    static_cast<SCollisionContext&>(pattern) = context;
    pattern.triCopy = triangle;
    pattern.triCopyWord = 0;
    bool earlierHit = false;
    SCollidePointList list;
    for (int i = 0; i < m.faceCount; ++i) {
        list.count = 0;
        bool earlier = bisectmotion(m, i, level, list);
        // A full list can still be replaced by an earlier contact, but one at about the same time
        // is skipped altogether, merging included.
        if (list.count == 0 || (!earlier && resultCount == resultCapacity)) {
            continue;
        }
        SCollisionTri moved;
        moved.flags = kTriAllFlags;
        // The face as it stands at the moment of contact; the merge uses it to tell whether a kept
        // point lies at one of the face's corners.
        m.interpolateTri(moved, i, meshSweepT, false);
        for (int p = 0; p < list.count; ++p) {
            const CVector& P = list.point[p];
            if (!earlier) {
                SCollisionResult* same = nullptr;
                for (int r = 0; r < resultCount && same == nullptr; ++r) {
                    if ((resultList[r].point - P).lengthSq() < kNearTolSq) {
                        same = &resultList[r];
                    }
                }
                if (same != nullptr) {
                    mergeSweepContact(*same, m, i, triangle, moved, list.normal[p]);
                    continue;
                }
            }
            pattern.userIndex2 = i;
            pattern.triIndex = context.triIndex;
            pattern.point = P;
            pattern.normal = list.normal[p];
            pattern.userWord2 = list.count;
            pattern.triCopy = triangle;
            pattern.triCopyWord = 0;
            if (earlier) {
                // A strictly earlier contact: what was kept belongs to a later time. The rest of this
                // list merges against the point recorded now.
                resetIntersectionResults();
                maxT = meshSweepT;
                earlierHit = true;
                earlier = false;
            }
            SCollisionResult* const slot = nextResult();
            if (slot == nullptr) {
                break;
            }
            *slot = pattern;
            // This leaves just the point loop. Later faces are still swept, since one of them may
            // touch earlier and clear the list.
            if (resultCount == resultCapacity) {
                break;
            }
        }
    }
    // Later level triangles matter only up to the new maxT, so the box shrinks to that part of the
    // motion and the test at the top can reject more of them.
    if (earlierHit) {
        m.calcBoundingBox(sweptBox, maxT);
    }
    // An earlier contact may leave fewer results than on entry, so the count alone can't report
    // it. A call that only merges adds nothing to the count and returns false.
    return earlierHit || resultCount > countOnEntry;
}

// Settles a new point that falls on a kept one. The kept result is either marked invalid as an
// inner edge of a flat surface or given the better pairing of level triangle and face; its point
// and its slot stay as they are.
void CCollisionInfo::mergeSweepContact(SCollisionResult& kept, const SCollisionCollideMesh& m, int face,
                                       const SCollisionTri& triangle, const SCollisionTri& moved,
                                       const CVector& normal)
{
    const int current = context.triIndex;
    const CVector n = triangle.normal();
    if (n.dotProduct(kept.triCopy.normal()) > kCoplanar && kept.triIndex != current &&
        !nearAnyVertex(kept.point, moved) && !nearAnyVertex(kept.point, triangle)) {
        // Two coplanar neighbours meeting the mesh on the edge they share: the edge is inside a flat
        // floor, not a real contact.
        int shared = 0;
        // Two matching corners mean a common edge, as when a square floor is split along its
        // diagonal. Triangles that touch at a single corner give 1, and the result stays valid.
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                if (sameVertex(triangle.vertex(a), kept.triCopy.vertex(b))) {
                    ++shared;
                    break;
                }
            }
        }
        if (shared == 2) {
            kept.valid = false;
        }
        // The coplanar case ends here even when no edge is shared, so the pairing recorded first
        // stands.
        return;
    }
    // The pairing of level and mesh triangle whose centroids lie best along the mesh triangle's
    // motion: the level triangle it is heading for, not one it slides past.
    auto direction = [&](int mu) {
        if (primitiveType != kPrimMovingMesh) {
            return motionDir;
        }
        // Each face of a moving mesh has its own displacement. Without normalising, its length
        // would scale the score and faces of different speed could not be compared.
        CVector d = m.faceEnds[mu].displacement;
        collide_Normalize(d.x, d.y, d.z);
        return d;
    };
    const SCollisionTri& keptLevel = kept.triIndex == current ? triangle : kept.triCopy;
    auto score = [&](const SCollisionTri& lambda, int mu) {
        return direction(mu).dotProduct(centroid(lambda) - faceCentroid(m.faceStarts[mu]));
    };
    const int keptFace = kept.userIndex2;
    int choice = 1;
    // The lowest score wins, and ties stay with the kept pairing. For motion along (0, 0, -1) and
    // a face centroid at height 3, a level centroid at height 1 scores 2 and one at height 2
    // scores 1, so the second is chosen.
    float best = score(keptLevel, keptFace);
    const float scores[3] = {score(triangle, keptFace), score(keptLevel, face), score(triangle, face)};
    for (int c = 0; c < 3; ++c) {
        if (scores[c] < best) {
            best = scores[c];
            choice = c + 2;
        }
    }
    switch (choice) {
    case 2:
        // The new normal was measured between the new triangle and the new face, so it fits only
        // if the kept face is that same face. Choices 2 and 4 then score alike, and 2 wins because
        // it is compared first.
        if (kept.userIndex2 == face) {
            kept.normal = normal;
        }
        kept.triIndex = current;
        kept.triCopy = triangle;
        kept.triCopyWord = 0;
        break;
    case 3:
        if (kept.triIndex == current) {
            kept.normal = normal;
        }
        kept.userIndex2 = face;
        break;
    case 4:
        kept.triIndex = current;
        kept.triCopy = triangle;
        kept.triCopyWord = 0;
        kept.userIndex2 = face;
        kept.normal = normal;
        break;
    default:
        break;
    }
}

// Finds when one face first meets the level triangle. False does not mean a miss: a contact within
// kTimeOverlapRange of maxT also returns false but leaves its points in out, so the caller has to
// look at out.count too.
bool CCollisionInfo::bisectmotion(const SCollisionCollideMesh& m, int face, const SEdgeTri& level,
                                  SCollidePointList& out)
{
    if (m.faceStarts == nullptr) {
        return false;
    }
    const SCollisionCollideMesh::SFaceStart& start = m.faceStarts[face];
    if (boxRejectsTri(start.box, level)) {
        return false;
    }
    // Searching slightly past maxT lets contacts that tie with the kept ones be found as well.
    const float tMax = maxT + kTimeOverlapRange;
    const SEdgeTri S = faceTri(start);
    int met;
    bool bisected = false;
    if (primitiveType != kPrimMovingMesh) {
        met = intersectTriTri(S, level, &motion.x, tMax, out, &meshSweepT, nullptr);
    } else {
        if (m.faceEnds == nullptr) {
            GTFO_FROM(kSweepSource, "CCollisionInfo::bisectmotion - moving mesh without face ends");
        }
        const SCollisionCollideMesh::SFaceEnd& end = m.faceEnds[face];
        const CVector& D = end.displacement;
        if (start.normal().dotProduct(faceEndNormal(end)) >= kNotTurning) {
            met = intersectTriTri(S, level, &D.x, tMax, out, &meshSweepT, nullptr);
        } else {
            // The triangle turns: bracket the first contact between the triangle at the interval's
            // start moving straight on (B) and the triangle turned as at the interval's end but
            // placed at its start (A), halving the interval around the earlier of their contacts.
            bisected = true;
            float lo = 0.0f;
            float hi = tMax;
            SEdgeTri B = S;
            SEdgeTri A;
            A.flags = kTriAllFlags;
            m.backInterpolateTri(A, face, 1.0f, false);
            A.computeEdges();
            float c = 0.0f;
            bool firstPass = true;
            for (;;) {
                float tB = 0.0f;
                float tA = 0.0f;
                const bool metB = testTriTri(B, level, &D.x, hi - lo, &tB, nullptr);
                const bool metA = testTriTri(A, level, &D.x, hi - lo, &tA, nullptr);
                if (!metB && !metA) {
                    return false;
                }
                // If one of the two sweeps misses, it borrows the other's time, so mid is the
                // earliest contact that was really found.
                tB = metB ? tB : tA;
                tA = metA ? tA : tB;
                const float mid = tB < tA ? tB : tA;
                // Both ends move halfway towards the estimate lo + mid: a window from 0 to 1 with
                // mid 0.4 becomes 0.2 to 0.7. The new start waits in newLo because hi is computed
                // from the old one.
                const float newLo = lo + 0.5f * mid;
                hi = hi - 0.5f * (hi - mid - lo);
                lo = newLo;
                if (maxT < lo) {
                    return false;
                }
                m.interpolateTri(B, face, lo, true);
                B.computeEdges();
                m.backInterpolateTri(A, face, 1.0f - hi, true);
                A.computeEdges();
                if (firstPass) {
                    c = B.normal().dotProduct(A.normal());
                    firstPass = false;
                }
                if (!(tB - lo > kBisectStop && c < kNotTurning)) {
                    break;
                }
                // A stands where the face is at hi. Taking off the travel of the window puts it at
                // the window's start, so the next straight sweep carries it back to its place at
                // hi.
                const CVector back = D * (hi - lo);
                for (int k = 0; k < 3; ++k) {
                    A.setVertex(k, A.vertex(k) - back);
                }
                A.computeNormal();
                A.computeEdges();
            }
            met = intersectTriTri(B, level, &D.x, hi - lo, out, &meshSweepT, nullptr);
            if (met == 0) {
                out.count = 0;
                meshSweepT = 0.0f;
            }
            // The last sweep began at lo and counts its time from there; adding lo makes it
            // comparable with maxT.
            meshSweepT += lo;
        }
    }
    if (met == 0 && !bisected) {
        out.count = 0;
        meshSweepT = 0.0f;
    }
    return meshSweepT + kTimeOverlapRange < maxT && out.count >= 1;
}
