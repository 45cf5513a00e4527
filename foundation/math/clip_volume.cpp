/*
 * Describes a convex region as a few slabs, each a direction with a minimum and maximum distance
 * along it, and tests boxes and spheres against them. The slabs come from a box's three axes or
 * from a convex solid, whose face directions are measured over its vertices and then thinned out
 * to a small, well-spread set. The tests project a shape on each slab and reject it as soon as one
 * slab lies wholly to one side. Slabs left out only make the region larger, so passing every slab
 * does not prove that a shape touches the solid.
 */
#include "foundation/math/clip_volume.h"

#include "foundation/math/bounding_box.h"
#include "foundation/math/convex_polyhedron.h"
#include "foundation/math/matrix.h"

#include <cfloat>
#include <cmath>

namespace {

// Faces closer to parallel than this share one slab.
const float kParallelDot = 0.98f;
// Once this many directions are collected, the remaining faces are not looked at.
const int kMaxCandidates = 48;

// Fills the gap with the last candidate, so the order of the array changes.
void removeCandidate(SClipSlab* candidates, int& count, int index)
{
    candidates[index] = candidates[count - 1];
    --count;
}

}  // namespace

// One slab is kept rather than none: with numSlabs 0 the test loops would not run, and classifyBox
// would answer 1 for every box.
void CClipVolume::setEmpty()
{
    numSlabs = 1;
    slabs[0].direction = CVector(1.0f, 0.0f, 0.0f);
    slabs[0].minimum = FLT_MAX;
    slabs[0].maximum = FLT_MIN;
}

void CClipVolume::setToBox(const CBoundingBox3D& box)
{
    if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) {
        setEmpty();
        return;
    }
    numSlabs = 3;
    slabs[0] = SClipSlab{CVector(1.0f, 0.0f, 0.0f), box.min.x, box.max.x};
    slabs[1] = SClipSlab{CVector(0.0f, 1.0f, 0.0f), box.min.y, box.max.y};
    slabs[2] = SClipSlab{CVector(0.0f, 0.0f, 1.0f), box.min.z, box.max.z};
}

// Returns false and leaves the volume empty when the solid has no faces, no usable normal or no
// thickness along some direction.
bool CClipVolume::setup(const CConvexPolyhedron& solid)
{
    if (solid.getFirstFace() == nullptr) {
        setEmpty();
        return false;
    }
    SClipSlab candidates[kMaxCandidates];
    int candidateCount = 0;
    for (const CWingedEdgeModel::SFace* face = solid.getFirstFace(); face != nullptr && candidateCount < kMaxCandidates;
         face = face->next) {
        CVector direction = face->normal;
        if (direction.lengthSq() <= 0.0f) {
            continue;
        }
        direction.normalize();
        // The absolute value makes opposite faces share a slab, as do faces within about 11
        // degrees of each other. The first in the face list supplies the direction.
        bool parallel = false;
        for (int i = 0; i < candidateCount && !parallel; ++i) {
            parallel = fabsf(direction.dotProduct(candidates[i].direction)) > kParallelDot;
        }
        if (parallel) {
            continue;
        }
        SClipSlab& slab = candidates[candidateCount++];
        slab.direction = direction;
        slab.minimum = 1e30f;
        slab.maximum = -1e30f;
        // Measuring all vertices, not just the face's own, gives both ends of the slab and keeps
        // the whole solid within it.
        for (const CWingedEdgeModel::SVert* v = solid.getFirstVert(); v != nullptr; v = v->next) {
            const float distance = v->position.dotProduct(direction);
            slab.minimum = distance < slab.minimum ? distance : slab.minimum;
            slab.maximum = distance > slab.maximum ? distance : slab.maximum;
        }
        // Written as a negation so that it also catches NaN distances and a solid without
        // vertices, which leaves 1e30 and -1e30 in place.
        if (!(slab.minimum < slab.maximum)) {
            setEmpty();
            return false;
        }
    }
    if (candidateCount == 0) {
        setEmpty();
        return false;
    }
    // The thinnest slab is the seed, since it is the one that bounds the solid most tightly.
    int thinnest = 0;
    for (int i = 1; i < candidateCount; ++i) {
        const float width = candidates[i].maximum - candidates[i].minimum;
        if (width < candidates[thinnest].maximum - candidates[thinnest].minimum) {
            thinnest = i;
        }
    }
    numSlabs = 0;
    slabs[numSlabs++] = candidates[thinnest];
    removeCandidate(candidates, candidateCount, thinnest);
    while (candidateCount > 0 && numSlabs < kMaxSlabs) {
        int best = 0;
        float bestScore = 0.0f;
        for (int i = 0; i < candidateCount; ++i) {
            float sum = 2.0f;
            for (int s = 0; s < numSlabs; ++s) {
                const float d = candidates[i].direction.dotProduct(slabs[s].direction);
                sum += d * d;
            }
            // The lowest score wins, favouring thin slabs at right angles to those already chosen.
            // With one slab chosen, a perpendicular candidate 30 wide scores 2 * 80 = 160 and
            // beats one 10 wide with dot product 0.9, at 2.81 * 60 = 168.6. The 50 softens the
            // effect of width.
            const float score = sum / static_cast<float>(numSlabs) *
                                (50.0f + candidates[i].maximum - candidates[i].minimum);
            if (i == 0 || score < bestScore) {
                best = i;
                bestScore = score;
            }
        }
        slabs[numSlabs++] = candidates[best];
        removeCandidate(candidates, candidateCount, best);
    }
    return true;
}

// Returns 1 inside every slab, 0 when it sticks out of one, -1 when wholly beyond one. Against a
// slab 0..10, a box spanning 2..8 gives 1, 8..12 gives 0 and 10..12 gives -1, as touching counts
// as outside.
int CClipVolume::classifyBox(const CBoundingBox3D& box) const
{
    int answer = 1;
    for (int i = 0; i < numSlabs; ++i) {
        const SClipSlab& slab = slabs[i];
        const CVector& n = slab.direction;
        // The sign of each component picks the corner that lies lowest along n; the next
        // expression picks the opposite corner.
        const float smallest = n.x * (n.x >= 0.0f ? box.min.x : box.max.x) + n.y * (n.y >= 0.0f ? box.min.y : box.max.y) +
                               n.z * (n.z >= 0.0f ? box.min.z : box.max.z);
        const float largest = n.x * (n.x >= 0.0f ? box.max.x : box.min.x) + n.y * (n.y >= 0.0f ? box.max.y : box.min.y) +
                              n.z * (n.z >= 0.0f ? box.max.z : box.min.z);
        if (smallest >= slab.maximum || largest <= slab.minimum) {
            return -1;
        }
        if (smallest < slab.minimum || largest > slab.maximum) {
            // The loop goes on, because a later slab may still reject the box.
            answer = 0;
        }
    }
    return answer;
}

// Rejects when all eight corners lie beyond the same side of one slab. The columns of the
// orientation are the box's axes, added to origin. False does not prove an overlap, and a corner
// exactly on a bound prevents rejection by that slab, unlike in classifyBox.
bool CClipVolume::trivialRejectOrientedBox(const CVector& origin, const CMatrix& orientation,
                                           const CBoundingBox3D& box) const
{
    CVector corners[8];
    for (int i = 0; i < 8; ++i) {
        const float x = (i & 1) != 0 ? box.max.x : box.min.x;
        const float y = (i & 2) != 0 ? box.max.y : box.min.y;
        const float z = (i & 4) != 0 ? box.max.z : box.min.z;
        corners[i] = origin + orientation.getColumn(0) * x + orientation.getColumn(1) * y + orientation.getColumn(2) * z;
    }
    for (int s = 0; s < numSlabs; ++s) {
        const SClipSlab& slab = slabs[s];
        bool above = true;
        bool below = true;
        // Stops early once corners have ruled out both sides.
        for (int i = 0; i < 8 && (above || below); ++i) {
            const float distance = corners[i].dotProduct(slab.direction);
            if (distance > slab.maximum) {
                below = false;
            } else if (distance < slab.minimum) {
                above = false;
            } else {
                above = false;
                below = false;
            }
        }
        if (above || below) {
            return true;
        }
    }
    return false;
}

// Comparing with radius relies on unit directions, which setToBox and setup provide. For a slab
// 0..10 and radius 2, a centre at 12 is rejected and one at 11.9 is not. A sphere just off an edge
// where two slabs meet can pass both.
bool CClipVolume::rejectsSphere(const CVector& centre, float radius) const
{
    for (int i = 0; i < numSlabs; ++i) {
        const float distance = centre.dotProduct(slabs[i].direction);
        if (distance >= slabs[i].maximum + radius || distance <= slabs[i].minimum - radius) {
            return true;
        }
    }
    return false;
}
