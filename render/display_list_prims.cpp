/*
 * Queues debug and overlay primitives as display list nodes and draws them when the list is
 * rendered. addPrim3D and addPrim2D switch on the record's type to pick a callback and a byte
 * size, plus a bounding box and flags for the 3D kinds, then hand the record to addNode or
 * addNode2D. Later the node's callback reads the record back through the node's userData, so
 * callback and record type must be paired in the switch. Callbacks that change immediate-mode
 * colour or flags hold a CSavePrimitiveState, which keeps one primitive's settings from leaking
 * into the next.
 */
#include "render/display_list_prims.h"

#include "foundation/core/fatal.h"
#include "render/bit_font.h"
#include "render/mini3d.h"
#include "render/texture_cache.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Node flags of debug primitives: transparent, unlit, marked as debug and cheap-shadow caster; lit
// kinds drop the unlit bit.
constexpr s32 kPrimitiveFlags = 0x942;
// Equals kPrimitiveFlags with bit 0x40 cleared, and that is the unlit bit. A change to one
// constant must be carried into the other.
constexpr s32 kLitPrimitiveFlags = 0x902;

// Puts back the immediate-mode colour and polygon flag a callback changed.
class CSavePrimitiveState {
public:
    // The values are captured at construction, so a callback has to declare its saver before it
    // changes colour or flags.
    CSavePrimitiveState() : argb(CMini3D::constantColorARGB), polyFlag(CMini3D::polyFlag), blendFlag(CMini3D::blendFlag)
    {
    }
    // Runs on every way out of the callback, including the early return of an empty gauge. Only
    // these three values are covered; alpha reference, texture and clamp settings are left to the
    // callback.
    ~CSavePrimitiveState()
    {
        // The colour goes back through setARGB, as the callbacks set it, while the two flags are
        // plain assignments.
        CMini3D::setARGB(argb);
        CMini3D::polyFlag = polyFlag;
        CMini3D::blendFlag = blendFlag;
    }

private:
    u32 argb;
    s32 polyFlag;
    s32 blendFlag;
};

// The cast is unchecked. It holds because addPrim3D sets callback and size in the same case, so T
// must be the record type of that case.
template <typename T>
const T& record3D(const SDisplayListCallbackInfo* info)
{
    return *static_cast<const T*>(info->node->userData);
}

// The 2D counterpart relies on the same pairing in addPrim2D. Text records are queued shorter than
// their struct, so only the text up to its terminator may be read through such a reference.
template <typename T>
const T& record2D(const SDisplayListCallbackInfo2D* info)
{
    return *static_cast<const T*>(info->node->userData);
}

// Fans of the packed polygons as 16-bit triangles; polygons with a corner count outside 3 to 18 or an
// index outside the vertices are skipped. The count of triangles.
int buildMeshTriangles(const CDisplayListPrim_SimpleMesh& mesh, int vertexCount, u16* indices)
{
    int triangles = 0;
    int word = 0;
    // Both limits matter: polygonCount comes from the record and may promise more polygons than
    // the 400 packed words can hold.
    for (int p = 0; p < mesh.polygonCount && word < CDisplayListPrim_SimpleMesh::kMaxPolygonWords; ++p) {
        const int corners = mesh.polygons[word++];
        // With an unusable corner count the start of the next polygon is unknown, so the walk ends
        // here and keeps the triangles built so far. For example, a count of 5 read from word 396
        // leaves only words 397 to 399, which is too few.
        if (corners < 0 || corners > CDisplayListPrim_SimpleMesh::kMaxPolygonWords - word) {
            break;
        }
        const s32* const corner = &mesh.polygons[word];
        // Moves past the corners before they are checked, so that a skipped polygon still leaves
        // word on the next polygon's count.
        word += corners;
        if (corners < 3 || corners > CDisplayListPrim_SimpleMesh::kMaxCorners) {
            continue;
        }
        bool inside = true;
        for (int k = 0; k < corners; ++k) {
            inside = inside && corner[k] >= 0 && corner[k] < vertexCount;
        }
        if (!inside) {
            continue;
        }
        // Every triangle shares corner 0: four corners a, b, c, d give a b c and a c d. A polygon
        // yields corners - 2 triangles, so the limit of 18 corners gives at most 16.
        for (int k = 0; k + 2 < corners; ++k) {
            indices[triangles * 3] = static_cast<u16>(corner[0]);
            indices[triangles * 3 + 1] = static_cast<u16>(corner[k + 1]);
            indices[triangles * 3 + 2] = static_cast<u16>(corner[k + 2]);
            ++triangles;
        }
    }
    return triangles;
}

// Clamps the record's count to 0 through kMaxVertices. The bounding box in addPrim3D and the
// drawing callback both use it, so they cover the same vertices.
int meshVertexCount(const CDisplayListPrim_SimpleMesh& mesh)
{
    if (mesh.vertexCount < 0) {
        return 0;
    }
    return mesh.vertexCount < CDisplayListPrim_SimpleMesh::kMaxVertices ? mesh.vertexCount
                                                                         : CDisplayListPrim_SimpleMesh::kMaxVertices;
}

}  // namespace

// The kinds whose shapes nothing depends on are queued but not drawn.
void CDisplayListPrim_Axis_callback(SDisplayListCallbackInfo* /*info*/) {}
void CDisplayListPrim_ColoredAxis_callback(SDisplayListCallbackInfo* /*info*/) {}
void CDisplayListPrim_Sphere_callback(SDisplayListCallbackInfo* /*info*/) {}
void CDisplayListPrim_Ellipsoid_callback(SDisplayListCallbackInfo* /*info*/) {}
void CDisplayListPrim_Cross3D_callback(SDisplayListCallbackInfo* /*info*/) {}
void CDisplayListPrim_Circle3D_callback(SDisplayListCallbackInfo* /*info*/) {}
void CDisplayListPrim_Ellipse3D_callback(SDisplayListCallbackInfo* /*info*/) {}
void CDisplayListPrim_BoxCorners_callback(SDisplayListCallbackInfo* /*info*/) {}
void CDisplayListPrim_Cylinder_callback(SDisplayListCallbackInfo* /*info*/) {}
void CDisplayListPrim_EllipticCylinder_callback(SDisplayListCallbackInfo* /*info*/) {}
void CDisplayListPrim_Cone_callback(SDisplayListCallbackInfo* /*info*/) {}
void CDisplayListPrim_X2D_callback(SDisplayListCallbackInfo2D* /*info*/) {}
void CDisplayListPrim_X3DPos_callback(SDisplayListCallbackInfo2D* /*info*/) {}
void CDisplayListPrim_Text3DPos_callback(SDisplayListCallbackInfo2D* /*info*/) {}

// Does not read the record; its whole effect is on the shared material state, and no saver puts
// that back.
void CDisplayListPrim_BoxSolid3D_callback(SDisplayListCallbackInfo* /*info*/)
{
    CMini3D::setDefaultMaterialStates();
}

// The end points are used as stored. addPrim3D pushes no frame for a line, so they are in whatever
// space was current when it was queued.
void CDisplayListPrim_Line3D_callback(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_Line3D& line = record3D<CDisplayListPrim_Line3D>(info);
    CSavePrimitiveState saved;
    CMini3D::polyFlag = line.polyFlag;
    CMini3D::setARGB(line.colour);
    CMini3D::line(line.start, line.end);
}

// Expands the record into temporary vertex and index arrays, draws them in one polyList call and
// frees them. An empty mesh takes the same path with zero counts.
void CDisplayListPrim_SimpleMesh_callback(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_SimpleMesh& mesh = record3D<CDisplayListPrim_SimpleMesh>(info);
    CSavePrimitiveState saved;
    CMini3D::polyFlag = mesh.polyFlag;
    CMini3D::setARGB(mesh.colour);
    const int vertexCount = meshVertexCount(mesh);
    const int polygonCount = mesh.polygonCount > 0 ? mesh.polygonCount : 0;
    // At least one element is requested even for an empty mesh. The nothrow form reports failure
    // as null, which the check below turns into a fatal error.
    SD3DLVertex* const vertices = new (std::nothrow) SD3DLVertex[vertexCount > 0 ? vertexCount : 1];
    // Room for the largest fan of each polygon, 16 triangles of 3 indices, so two polygons get 96
    // entries. This must stay in step with kMaxCorners, because buildMeshTriangles does not check
    // the buffer's size.
    u16* const indices = new (std::nothrow) u16[static_cast<size_t>(polygonCount > 0 ? polygonCount : 1) * 16 * 3];
    if (vertices == nullptr || indices == nullptr) {
        GTFO("CDisplayListPrim_SimpleMesh_callback - Out of memory");
    }
    // The vertices take their colour from constantColorARGB, so setARGB has to run before this
    // loop. They all share texture coordinate 0.5, 0.5, the middle of the white texture.
    for (int i = 0; i < vertexCount; ++i) {
        vertices[i] = SD3DLVertex{mesh.vertices[i].x, mesh.vertices[i].y, mesh.vertices[i].z, 0,
                                  CMini3D::constantColorARGB, 0, 0.5f, 0.5f};
    }
    // Indices fit in u16 because buildMeshTriangles accepts only those below vertexCount, which is
    // at most 100.
    const int triangles = buildMeshTriangles(mesh, vertexCount, indices);
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture(0);
    CMini3D::polyList(vertices, vertexCount, indices, triangles);
    delete[] vertices;
    delete[] indices;
}

void CDisplayListPrim_BoxOutline2D_callback(SDisplayListCallbackInfo2D* info)
{
    const CDisplayListPrim_BoxOutline2D& box = record2D<CDisplayListPrim_BoxOutline2D>(info);
    CSavePrimitiveState saved;
    CMini3D::setARGB(box.colour);
    CMini3D::boxOutline(box.left, box.top, box.right, box.bottom);
}

void CDisplayListPrim_BoxSolid2D_callback(SDisplayListCallbackInfo2D* info)
{
    const CDisplayListPrim_BoxSolid2D& box = record2D<CDisplayListPrim_BoxSolid2D>(info);
    CSavePrimitiveState saved;
    // The saver restores this flag, so blending is switched on for this box alone.
    CMini3D::blendFlag = 1;
    CMini3D::setARGB(box.colour);
    // One is taken off the right and bottom edges before truncation to whole pixels: a box from 10
    // to 20 passes 10 and 19, and a right edge of 20.5 also passes 19.
    CMini3D::boxFill(static_cast<int>(box.left), static_cast<int>(box.top), static_cast<int>(box.right - 1.0f),
                     static_cast<int>(box.bottom - 1.0f));
}

void CDisplayListPrim_BoxTextured2D_callback(SDisplayListCallbackInfo2D* info)
{
    const CDisplayListPrim_BoxTextured2D& box = record2D<CDisplayListPrim_BoxTextured2D>(info);
    CSavePrimitiveState saved;
    CMini3D::blendFlag = 1;
    // The corners are written into the shared temporary vertex buffer, so nothing else may use it
    // between here and polyList.
    SD3DTLVertex* const quad = static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer);
    // Corner order is top-left, top-right, bottom-right, bottom-left, matching the record's u and
    // v arrays; changing one order means changing the other and the triangle indices.
    const float xs[4] = {box.left, box.right, box.right, box.left};
    const float ys[4] = {box.top, box.top, box.bottom, box.bottom};
    for (int i = 0; i < 4; ++i) {
        quad[i] = SD3DTLVertex{xs[i], ys[i], box.z, box.rhw, box.colour, 0, box.u[i], box.v[i]};
    }
    CMini3D::setDefaultMaterialStates();
    // For a texture whose transparency is 1 the alpha threshold scales with the constant alpha:
    // 1.0 gives 248 and 0.5 gives 124, so a faded draw is not rejected by a threshold meant for
    // full opacity.
    if (box.texture != nullptr && getTextureTransparency(box.texture) == 1) {
        CMini3D::setAlphaRef(static_cast<int>(248.0f * CMini3D::constantColorA));
    }
    CMini3D::setTextureClamp(box.clampMode, 0);
    CMini3D::texture(box.texture, 0);
    // Two triangles that share the diagonal from top-left to bottom-right.
    static const u16 kTriangles[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::polyList(quad, 4, kTriangles, 2);
    // The alpha reference is not among the values CSavePrimitiveState restores, so it is cleared
    // by hand.
    CMini3D::setAlphaRef(0);
}

// Paints in layers, frame first, then background, then the filled part over the background, so the
// order of the calls matters.
void CDisplayListPrim_Gauge2D_callback(SDisplayListCallbackInfo2D* info)
{
    const CDisplayListPrim_Gauge2D& gauge = record2D<CDisplayListPrim_Gauge2D>(info);
    CSavePrimitiveState saved;
    CMini3D::setARGB(gauge.frameColour);
    CMini3D::boxOutline(gauge.left, gauge.top, gauge.right, gauge.bottom);
    // The inside is inset by one on each side so that background and fill do not cover the frame.
    const int left = gauge.left + 1;
    const int top = gauge.top + 1;
    const int right = gauge.right - 1;
    const int bottom = gauge.bottom - 1;
    CMini3D::setARGB(gauge.backgroundColour);
    CMini3D::boxFill(left, top, right, bottom);
    const float range = gauge.maximum - gauge.minimum;
    // The filled fraction: a value of 50 between 0 and 200 gives 0.25. With minimum equal to
    // maximum the division is avoided, and the gauge is full once the value reaches maximum and
    // empty below it.
    float f = range != 0.0f ? (gauge.value - gauge.minimum) / range : (gauge.value >= gauge.maximum ? 1.0f : 0.0f);
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    // Written as a negated comparison so that a NaN, which passes through the clamp unchanged,
    // also ends here and never reaches the integer conversion.
    if (!(f > 0.0f)) {
        return;
    }
    CMini3D::setARGB(gauge.fillColour);
    if (gauge.vertical != 0) {
        // Rounds to the nearest pixel: a quarter of 98 is 24.5 and becomes 25. A vertical gauge
        // fills from the top edge downwards.
        const int extent = static_cast<int>(floorf(f * static_cast<float>(bottom - top) + 0.5f));
        if (extent > 0) {
            CMini3D::boxFill(left, top, right, top + extent);
        }
    } else {
        // A horizontal gauge fills from the left edge. A fraction worth less than half a pixel
        // rounds to 0 and draws no fill.
        const int extent = static_cast<int>(floorf(f * static_cast<float>(right - left) + 0.5f));
        if (extent > 0) {
            CMini3D::boxFill(left, top, left + extent, bottom);
        }
    }
}

void CDisplayListPrim_Text2D_callback(SDisplayListCallbackInfo2D* /*info*/)
{
    // Debug text is queued by its owner's font elsewhere; the record only reserves its place.
}

namespace {

// Builds the frame pushed for an oriented primitive. The orientation keeps its axes in columns
// while CXForm takes them as rows, so each column is copied to the row of the same number.
CXForm frameOf(const CVector& position, const CMatrix& orientation)
{
    CXForm frame;
    frame.identity();
    for (int i = 0; i < 3; ++i) {
        frame.setRow(i, orientation.getColumn(i));
    }
    frame.setTranslation(position);
    return frame;
}

// Starting from an empty box and adding both points lets a and b come in any order; the amount
// then widens the box on every side.
CBoundingBox3D grown(const CVector& a, const CVector& b, float amount)
{
    CBoundingBox3D box;
    box.setEmpty();
    box.add(a);
    box.add(b);
    box.expand(amount);
    return box;
}

// A cube centred on the point, whatever way the shape inside it is turned.
CBoundingBox3D around(const CVector& centre, float amount)
{
    return grown(centre, centre, amount);
}

float larger(float a, float b)
{
    return a > b ? a : b;
}

}  // namespace

// Does not set the type, which must be right before addPrim3D because the switch there depends on
// it.
void CDisplayListPrim_Sphere::setDefaults()
{
    radius = 0.0f;
    colour = 0xFFFFFFFFu;
    centre = kZeroVector;
    word = 0;
    unlit = 1;
    polyFlag = 0xC0;
}

void CDisplayListPrim_BoxSolid3D::setDefaults()
{
    minimum = kZeroVector;
    maximum = kZeroVector;
    colour = 0xFFFFFFFFu;
    position = kZeroVector;
    orientation.identity();
    unlit = 1;
    polyFlag = 0xC0;
}

void CDisplayListPrim_Cylinder::setDefaults()
{
    start = kZeroVector;
    end = kZeroVector;
    radius = 0.0f;
    colour = 0xFFFFFFFFu;
    polyFlag = 0xC0;
    byte0 = 1;
    word = 0;
    bytes[0] = 1;
    bytes[1] = 1;
}

// Leaves the vertex and polygon arrays as they are; with both counts at zero neither is read.
void CDisplayListPrim_SimpleMesh::setDefaults()
{
    vertexCount = 0;
    polygonCount = 0;
    colour = 0xFFFFFFFFu;
    polyFlag = 0xC0;
    unlit = 1;
    outline = 0;
}

void CDisplayListPrim_Text2D::setDefaults()
{
    font = nullptr;
    colour = 0xFFFFFFFFu;
    shadowColour = 0;
    x = 0;
    y = 0;
    // Terminating the first character is enough, since addPrim2D measures the text by its
    // terminator.
    text[0] = '\0';
}

// Kinds with their own position push a frame and give their box in local space; the others give it
// in the caller's space. Returns null for a type that is not a 3D kind, before any frame is
// pushed.
CDisplayListNode* CDisplayList::addPrim3D(const CDisplayListPrim3D& primitive)
{
    const s32 depth = instanceDepth;
    CBoundingBox3D box;
    DisplayListCallback callback = nullptr;
    s32 flags = kPrimitiveFlags;
    int size = 0;
    switch (primitive.type) {
        case eDLPrim_Axis: {
            const auto& p = static_cast<const CDisplayListPrim_Axis&>(primitive);
            instance(frameOf(p.position, p.orientation));
            // Covers only the positive side, from the origin to size along each axis, unlike the
            // symmetric boxes of the sphere and ellipsoid.
            box = CBoundingBox3D(kZeroVector, CVector(p.size, p.size, p.size));
            callback = CDisplayListPrim_Axis_callback;
            size = sizeof p;
            break;
        }
        case eDLPrim_ColoredAxis: {
            const auto& p = static_cast<const CDisplayListPrim_ColoredAxis&>(primitive);
            instance(frameOf(p.position, p.orientation));
            box = CBoundingBox3D(kZeroVector, CVector(p.size, p.size, p.size));
            callback = CDisplayListPrim_ColoredAxis_callback;
            size = sizeof p;
            break;
        }
        case eDLPrim_Sphere: {
            const auto& p = static_cast<const CDisplayListPrim_Sphere&>(primitive);
            // A sphere looks the same from all directions, so a translation is enough and no
            // orientation is stored.
            translate(p.centre);
            box = around(kZeroVector, p.radius);
            flags = p.unlit != 0 ? kPrimitiveFlags : kLitPrimitiveFlags;
            callback = CDisplayListPrim_Sphere_callback;
            size = sizeof p;
            break;
        }
        case eDLPrim_Ellipsoid: {
            const auto& p = static_cast<const CDisplayListPrim_Ellipsoid&>(primitive);
            instance(frameOf(p.centre, p.orientation));
            box = CBoundingBox3D(p.radii * -1.0f, p.radii);
            flags = p.unlit != 0 ? kPrimitiveFlags : kLitPrimitiveFlags;
            callback = CDisplayListPrim_Ellipsoid_callback;
            size = sizeof p;
            break;
        }
        case eDLPrim_BoxSolid3D: {
            const auto& p = static_cast<const CDisplayListPrim_BoxSolid3D&>(primitive);
            instance(frameOf(p.position, p.orientation));
            box = CBoundingBox3D(p.minimum, p.maximum);
            flags = p.unlit != 0 ? kPrimitiveFlags : kLitPrimitiveFlags;
            callback = CDisplayListPrim_BoxSolid3D_callback;
            size = sizeof p;
            break;
        }
        case eDLPrim_Cross3D: {
            const auto& p = static_cast<const CDisplayListPrim_Cross3D&>(primitive);
            box = around(p.centre, p.size);
            callback = CDisplayListPrim_Cross3D_callback;
            size = sizeof p;
            break;
        }
        case eDLPrim_Line3D: {
            const auto& p = static_cast<const CDisplayListPrim_Line3D&>(primitive);
            // Nothing is added around the line, so the box of an axis-aligned line has no
            // thickness in the other directions.
            box = grown(p.start, p.end, 0.0f);
            callback = CDisplayListPrim_Line3D_callback;
            size = sizeof p;
            break;
        }
        case eDLPrim_Circle3D: {
            const auto& p = static_cast<const CDisplayListPrim_Circle3D&>(primitive);
            // The circle's axis is ignored: a cube of the radius holds the circle at any tilt.
            box = around(p.centre, p.radius);
            callback = CDisplayListPrim_Circle3D_callback;
            size = sizeof p;
            break;
        }
        case eDLPrim_Ellipse3D: {
            const auto& p = static_cast<const CDisplayListPrim_Ellipse3D&>(primitive);
            // The longer axis is applied in all directions: lengths 3 and 5 give a box reaching 5
            // each way from the centre.
            box = around(p.centre, larger(p.firstAxis.length(), p.secondAxis.length()));
            callback = CDisplayListPrim_Ellipse3D_callback;
            size = sizeof p;
            break;
        }
        case eDLPrim_BoxCorners: {
            const auto& p = static_cast<const CDisplayListPrim_BoxCorners&>(primitive);
            instance(frameOf(p.position, p.orientation));
            box = CBoundingBox3D(p.minimum, p.maximum);
            callback = CDisplayListPrim_BoxCorners_callback;
            size = sizeof p;
            break;
        }
        case eDLPrim_Cylinder: {
            const auto& p = static_cast<const CDisplayListPrim_Cylinder&>(primitive);
            // Both ends are widened by the radius, along the axis too: ends at 0,0,0 and 0,10,0
            // with radius 2 give -2,-2,-2 to 2,12,2.
            box = grown(p.start, p.end, p.radius);
            callback = CDisplayListPrim_Cylinder_callback;
            size = sizeof p;
            break;
        }
        case eDLPrim_EllipticCylinder: {
            const auto& p = static_cast<const CDisplayListPrim_EllipticCylinder&>(primitive);
            box = grown(p.start, p.end, larger(p.firstAxis.length(), p.secondAxis.length()));
            callback = CDisplayListPrim_EllipticCylinder_callback;
            size = sizeof p;
            break;
        }
        case eDLPrim_Cone: {
            const auto& p = static_cast<const CDisplayListPrim_Cone&>(primitive);
            // The wider of the two radii is used at both ends, so the box is loose around the
            // narrow end.
            box = grown(p.start, p.end, larger(p.firstRadius, p.secondRadius));
            callback = CDisplayListPrim_Cone_callback;
            size = sizeof p;
            break;
        }
        case eDLPrim_SimpleMesh: {
            const auto& p = static_cast<const CDisplayListPrim_SimpleMesh&>(primitive);
            // With no vertices the box stays empty and the node is still queued.
            box.setEmpty();
            const int count = meshVertexCount(p);
            for (int i = 0; i < count; ++i) {
                box.add(p.vertices[i]);
            }
            callback = CDisplayListPrim_SimpleMesh_callback;
            size = sizeof p;
            break;
        }
        default:
            return nullptr;
    }
    CDisplayListNode* const node = addNode(box, callback, flags, size, const_cast<CDisplayListPrim3D*>(&primitive));
    // Dropping back to the saved depth removes any frame pushed above. It has to follow addNode,
    // so that the frame is still current while the node is made; for kinds that pushed none it
    // changes nothing.
    instanceDepth = depth;
    return node;
}

// Returns null for a type that is not a 2D kind, and passes on a null from addNode2D.
SDisplayListNode2D* CDisplayList::addPrim2D(const CDisplayListPrim2D& primitive, int layer)
{
    DisplayListCallback2D callback = nullptr;
    int size = 0;
    switch (primitive.type) {
        case eDLPrim_X2D:
            size = sizeof(CDisplayListPrim_X2D);
            callback = CDisplayListPrim_X2D_callback;
            break;
        case eDLPrim_X3DPos:
            size = sizeof(CDisplayListPrim_X3DPos);
            callback = CDisplayListPrim_X3DPos_callback;
            break;
        case eDLPrim_Text2D: {
            const auto& p = static_cast<const CDisplayListPrim_Text2D&>(primitive);
            // Bytes up to the text, plus its length, plus the terminator, so "abc" costs 4 bytes
            // of text. The search stops at 255 characters, which keeps the size within the record
            // even when no terminator is found.
            size = static_cast<int>((p.text - reinterpret_cast<const char*>(&p)) + strnlen(p.text, sizeof p.text - 1) + 1);
            callback = CDisplayListPrim_Text2D_callback;
            break;
        }
        case eDLPrim_Text3DPos: {
            const auto& p = static_cast<const CDisplayListPrim_Text3DPos&>(primitive);
            size = static_cast<int>((p.text - reinterpret_cast<const char*>(&p)) + strnlen(p.text, sizeof p.text - 1) + 1);
            callback = CDisplayListPrim_Text3DPos_callback;
            break;
        }
        case eDLPrim_BoxOutline2D:
            size = sizeof(CDisplayListPrim_BoxOutline2D);
            callback = CDisplayListPrim_BoxOutline2D_callback;
            break;
        case eDLPrim_BoxSolid2D:
            size = sizeof(CDisplayListPrim_BoxSolid2D);
            callback = CDisplayListPrim_BoxSolid2D_callback;
            break;
        case eDLPrim_BoxTextured2D:
            size = sizeof(CDisplayListPrim_BoxTextured2D);
            callback = CDisplayListPrim_BoxTextured2D_callback;
            break;
        case eDLPrim_Gauge2D:
            size = sizeof(CDisplayListPrim_Gauge2D);
            callback = CDisplayListPrim_Gauge2D_callback;
            break;
        default:
            return nullptr;
    }
    SDisplayListNode2D* const node = addNode2D(callback, size, const_cast<CDisplayListPrim2D*>(&primitive), layer);
    if (node != nullptr && (primitive.type == eDLPrim_Text2D || primitive.type == eDLPrim_Text3DPos)) {
        // The copy may have cut a text that filled its buffer; keep it terminated.
        char* const copy = static_cast<char*>(node->userData);
        // The last byte of the copy. For a shorter text it is already zero; for 256 characters
        // without a terminator it replaces the last one.
        copy[size - 1] = '\0';
    }
    return node;
}
