// The contacts the physics kernel reads: every penetration test reports its points here, and the
// list is kept a small, well spread set: malformed contacts are refused, a contact at the place and
// with the normal of one already kept only deepens it, and once the list fills up the deepest
// contact and the outline of a flat patch are what survive.
#include "collision/collision_info.h"

#include "collision/collide_clip.h"

#include <alloca.h>
#include <cmath>
#include <cstring>

namespace {

// Allowed error of the squared length, so the length itself may be off by about 0.0005.
constexpr float kNormalLengthTol = 0.001f;
constexpr float kCoordinateLimit = 32767.0f;
// Squared, so contacts merge when they are up to 0.01 units apart.
constexpr float kMergeDistanceSq = 1.0e-4f;
constexpr float kMergeNormalDot = 0.999992f;
// About 18 degrees: kept contacts whose normals lie closer than this to the new one are reduced
// with it as one patch.
constexpr float kSamePlaneDot = 0.95f;
constexpr float kSideMargin = 0.01f;
constexpr float kDepthMargin = 0.01f;
constexpr double kDeepContact = 0.1;
constexpr float kShallowRatio = 0.5f;
constexpr float kCentredSq = 1.0e-4f;
// Negative, so it can't be taken for a slot of the result list.
constexpr int kNewContact = -1;

// One contact of the reduction: a kept result (its slot) or the new contact.
struct SCandidate {
    CVector point;
    CVector normal;
    float depth;
    int slot;
    CVector projected;
    bool marked;
};

// The first of the closest pair of points (ordered pairs, the first pair found wins ties).
template <typename PointOf>
void closestPair(int count, const PointOf& pointOf, int& first, int& second)
{
    float best = 3.4028235e38f;
    first = -1;
    second = -1;
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            if (i == j) {
                continue;
            }
            const float distanceSq = (pointOf(i) - pointOf(j)).lengthSq();
            if (distanceSq < best) {
                best = distanceSq;
                first = i;
                second = j;
            }
        }
    }
}

}  // namespace

// Returns 0 for a refused contact and 1 for one that was stored, merged or found redundant, so 1
// does not prove that a slot was written. A contact that passes the checks is merged, appended,
// swapped for a kept one or dropped, in that order of preference where the patch allows it.
int SCollisionInfoODE::createResult(float px, float py, float pz, float nx, float ny, float nz, float depth,
                                    const SCollisionTri* triangle, float rangeLow, float rangeHigh,
                                    const char* /*label*/)
{
    const CVector point(px, py, pz);
    const CVector normal(nx, ny, nz);
    if (fabsf(normal.lengthSq() - 1.0f) >= kNormalLengthTol) {
        return 0;
    }
    if (px < -kCoordinateLimit || px > kCoordinateLimit || py < -kCoordinateLimit || py > kCoordinateLimit ||
        pz < -kCoordinateLimit || pz > kCoordinateLimit) {
        return 0;
    }
    if (resultList == nullptr || resultCapacity < 1) {
        return 0;
    }
    for (int i = 0; i < resultCount; ++i) {
        SCollisionResult& kept = resultList[i];
        if ((point - kept.point).lengthSq() <= kMergeDistanceSq && normal.dotProduct(kept.normal) >= kMergeNormalDot) {
            // Only the depth can change; the point, normal, triangle and range of the first report
            // stay.
            kept.t = kept.t > depth ? kept.t : depth;
            return 1;
        }
    }
    auto write = [&](int slot) {
        return writeContact(slot, point, normal, depth, triangle, rangeLow, rangeHigh);
    };
    if (resultCount < 2 && resultCount < resultCapacity) {
        return write(resultCount++);
    }

    // Sized from the list itself, so a caller's larger list never overruns the table.
    SCandidate* const candidates =
        static_cast<SCandidate*>(alloca(sizeof(SCandidate) * static_cast<size_t>(resultCapacity + 1)));
    int k = 0;
    CVector normalSum(0.0f, 0.0f, 0.0f);
    CVector pointSum(0.0f, 0.0f, 0.0f);
    auto addCandidate = [&](const CVector& p, const CVector& n, float d, int slot) {
        candidates[k] = {p, n, d, slot, p, false};
        normalSum += n;
        pointSum += p;
        ++k;
    };
    for (int i = 0; i < resultCount; ++i) {
        const SCollisionResult& kept = resultList[i];
        if (kept.normal.dotProduct(normal) > kSamePlaneDot) {
            addCandidate(kept.point, kept.normal, kept.t, i);
        }
    }
    // The new contact must go in last: the loop that looks for a slot to reuse stops before
    // newIndex and so meets kept results only.
    addCandidate(point, normal, depth, kNewContact);
    const int newIndex = k - 1;

    // Fewer than three similar contacts span no patch. Once the list is full, a single similar
    // contact gives way unless it is deeper, and with none similar the shallower of the two
    // closest kept results is replaced, whatever its depth against the new one.
    if (k < 3) {
        if (resultCount < resultCapacity) {
            return write(resultCount++);
        }
        if (k == 2) {
            return candidates[0].depth > depth ? 0 : write(candidates[0].slot);
        }
        if (resultCount == 1) {
            return resultList[0].t >= depth ? 0 : write(0);
        }
        int first = -1;
        int second = -1;
        closestPair(resultCount, [&](int i) { return resultList[i].point; }, first, second);
        if (first < 0) {
            return 0;
        }
        return write(resultList[first].t < resultList[second].t ? first : second);
    }

    // A patch: the candidates projected onto their mean plane, and the ones that span it marked.
    CVector m = normalSum;
    if (m.lengthSq() > 0.0f) {
        collide_Normalize(m.x, m.y, m.z);
    }
    const CVector c = pointSum * (1.0f / static_cast<float>(k));
    const float planeOffset = c.dotProduct(m);
    for (int i = 0; i < k; ++i) {
        // Moves the point along the mean normal onto the plane through the centre. With the normal
        // (0, 1, 0) and the centre at height 2, a point at height 3 moves by -1.
        candidates[i].projected = candidates[i].point + m * (planeOffset - candidates[i].point.dotProduct(m));
    }
    int far = 0;
    float farSq = -1.0f;
    for (int i = 0; i < k; ++i) {
        const float distanceSq = (candidates[i].projected - c).lengthSq();
        if (distanceSq > farSq) {
            farSq = distanceSq;
            far = i;
        }
    }
    candidates[far].marked = true;
    int deepest = -1;
    int secondDeepest = -1;
    for (int i = 0; i < k; ++i) {
        // Ties go to the later candidate, so the new contact beats a kept one of equal depth. With
        // at least three candidates, both indices are set after the loop.
        if (deepest < 0 || candidates[i].depth >= candidates[deepest].depth) {
            secondDeepest = deepest;
            deepest = i;
        } else if (secondDeepest < 0 || candidates[i].depth >= candidates[secondDeepest].depth) {
            secondDeepest = i;
        }
    }
    // The deepest is protected only if it clearly leads: depths 0.05 and 0.03 mark it, 0.05 and
    // 0.045 do not.
    if (candidates[deepest].depth - candidates[secondDeepest].depth > kDepthMargin) {
        candidates[deepest].marked = true;
    }
    const CVector v = c - candidates[far].projected;
    // Even the farthest candidate lies within 0.01 of the centre, so there is no outline to keep
    // and depth alone decides. A new deepest contact replaces the second deepest, which is then a
    // kept result.
    if (v.lengthSq() < kCentredSq) {
        if (candidates[deepest].slot != kNewContact) {
            return 1;
        }
        return write(candidates[secondDeepest].slot);
    }
    int opposite = -1;
    // Starting from the centre's own reach admits only candidates on the side away from the
    // farthest one.
    float oppositeReach = v.dotProduct(c);
    for (int i = 0; i < k; ++i) {
        const float reach = v.dotProduct(candidates[i].projected);
        if (reach > oppositeReach) {
            oppositeReach = reach;
            opposite = i;
        }
    }
    const CVector oppositePoint = opposite >= 0 ? candidates[opposite].projected : c;
    if (opposite >= 0) {
        candidates[opposite].marked = true;
    }
    // Lies in the plane, across the line from the farthest candidate to the opposite one. The
    // extremes along it give the patch its width, and the margin keeps candidates almost level
    // with the centre from being marked.
    CVector w = m.crossProduct(candidates[far].projected - oppositePoint);
    collide_Normalize(w.x, w.y, w.z);
    const float centreSide = w.dotProduct(c);
    int high = -1;
    int low = -1;
    float highReach = centreSide + kSideMargin;
    float lowReach = centreSide - kSideMargin;
    for (int i = 0; i < k; ++i) {
        const float reach = w.dotProduct(candidates[i].projected);
        if (reach > highReach) {
            highReach = reach;
            high = i;
        }
        if (reach < lowReach) {
            lowReach = reach;
            low = i;
        }
    }
    if (high >= 0) {
        candidates[high].marked = true;
    }
    if (low >= 0) {
        candidates[low].marked = true;
    }
    // The new contact adds neither outline nor a clear lead in depth, so the kept set already
    // stands for it.
    if (!candidates[newIndex].marked) {
        return 1;
    }
    for (int i = 0; i < newIndex; ++i) {
        if (!candidates[i].marked) {
            return write(candidates[i].slot);
        }
    }
    if (resultCount < resultCapacity) {
        return write(resultCount++);
    }
    // All candidates are marked and the list is full, so one of the two closest has to leave,
    // which costs the least spread.
    int first = -1;
    int second = -1;
    closestPair(k, [&](int i) { return candidates[i].projected; }, first, second);
    const SCandidate& a = candidates[first];
    const SCandidate& b = candidates[second];
    int leaving = -1;
    // A deep contact is not given up for a much shallower neighbour: with depths 0.2 and 0.08 the
    // second leaves, as 0.08 is below half of 0.2.
    if (first == deepest && static_cast<double>(a.depth) > kDeepContact && b.depth < kShallowRatio * a.depth) {
        leaving = second;
    } else if (second == deepest && static_cast<double>(b.depth) > kDeepContact && a.depth < kShallowRatio * b.depth) {
        leaving = first;
    } else {
        // The one crowded closer to the centre or to another contact goes.
        auto crowding = [&](int index) {
            // The pair's own distance is already the smallest between candidates, so the results
            // differ only when the centre is nearer still. On a tie the second leaves.
            float nearest = (candidates[index].projected - c).lengthSq();
            for (int i = 0; i < k; ++i) {
                if (i != index) {
                    const float distanceSq = (candidates[index].projected - candidates[i].projected).lengthSq();
                    nearest = distanceSq < nearest ? distanceSq : nearest;
                }
            }
            return nearest;
        };
        leaving = crowding(first) < crowding(second) ? first : second;
    }
    if (candidates[leaving].slot == kNewContact) {
        return 1;
    }
    return write(candidates[leaving].slot);
}

int SCollisionInfoODE::writeContact(int slot, const CVector& point, const CVector& normal, float depth,
                                    const SCollisionTri* triangle, float rangeLow, float rangeHigh)
{
    if (slot < 0 || slot >= resultCapacity) {
        return 0;
    }
    SCollisionResult& result = resultList[slot];
    // Resetting first keeps values of the replaced contact out of the reused slot.
    result.reset();
    static_cast<SCollisionContext&>(result) = context;
    if (triangle != nullptr) {
        result.triCopy = *triangle;
        result.triCopyWord = 0;
        // This keeps the caller's pointer beside the copy, so the triangle has to outlive any use
        // of hitTri.
        result.hitTri = triangle;
    } else {
        memset(result.triCopy.v, 0, sizeof result.triCopy.v);
    }
    result.point = point;
    result.normal = normal;
    result.t = depth;
    result.rangeLow = rangeLow;
    result.rangeHigh = rangeHigh;
    return 1;
}
