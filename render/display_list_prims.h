// Debug and overlay primitives of the display list: small records, each beginning with its kind's
// type number, that CDisplayList::addPrim3D and addPrim2D turn into nodes whose callback draws them.
// Vectors are three floats, colours 0xAARRGGBB, polygon flags the immediate-mode polyFlag word and
// orientations 3 x 3 matrices whose columns are the primitive's axes.
#pragma once

#include "render/display_list.h"

class CBitFont;
struct textureStruct;

enum EDisplayListPrimType {
    eDLPrim_X2D = 0,
    eDLPrim_X3DPos = 1,
    eDLPrim_Text2D = 2,
    eDLPrim_Text3DPos = 3,
    eDLPrim_BoxOutline2D = 4,
    eDLPrim_BoxSolid2D = 5,
    eDLPrim_BoxTextured2D = 6,
    eDLPrim_Gauge2D = 7,
    eDLPrim_Axis = 8,
    eDLPrim_ColoredAxis = 9,
    eDLPrim_Sphere = 10,
    eDLPrim_Ellipsoid = 11,
    eDLPrim_BoxSolid3D = 12,
    eDLPrim_Cross3D = 13,
    eDLPrim_Line3D = 14,
    eDLPrim_Circle3D = 15,
    eDLPrim_Ellipse3D = 16,
    eDLPrim_BoxCorners = 17,
    eDLPrim_Cylinder = 18,
    eDLPrim_EllipticCylinder = 19,
    eDLPrim_Cone = 20,
    eDLPrim_SimpleMesh = 21,
};

// ---- 3D kinds

struct CDisplayListPrim_Axis : CDisplayListPrim3D {
    float size;
    CVector position;
    CMatrix orientation;
    u32 colour;
    s32 polyFlag;
};

struct CDisplayListPrim_ColoredAxis : CDisplayListPrim3D {
    float size;
    CVector position;
    CMatrix orientation;
    u32 word;
};

struct CDisplayListPrim_Sphere : CDisplayListPrim3D {
    void setDefaults();

    float radius;
    u32 colour;
    CVector centre;
    u32 word;
    u8 unlit;
    s32 polyFlag;
};

struct CDisplayListPrim_Ellipsoid : CDisplayListPrim3D {
    CVector radii;
    u32 colour;
    CVector centre;
    CMatrix orientation;
    u32 word;
    u8 unlit;
    s32 polyFlag;
};

struct CDisplayListPrim_BoxSolid3D : CDisplayListPrim3D {
    // Everything but the type: an empty white box at the origin, unlit.
    void setDefaults();

    CVector minimum;
    CVector maximum;
    u32 colour;
    CVector position;
    CMatrix orientation;
    u8 unlit;
    s32 polyFlag;
};

struct CDisplayListPrim_Cross3D : CDisplayListPrim3D {
    CVector centre;
    float size;
    u32 words[2];
};

struct CDisplayListPrim_Line3D : CDisplayListPrim3D {
    CVector start;
    CVector end;
    u32 colour;
    s32 polyFlag;
};

struct CDisplayListPrim_Circle3D : CDisplayListPrim3D {
    CVector axis;
    float radius;
    CVector centre;
    u32 colour;
    s32 polyFlag;
};

struct CDisplayListPrim_Ellipse3D : CDisplayListPrim3D {
    CVector firstAxis;
    CVector secondAxis;
    CVector centre;
    u32 colour;
    s32 polyFlag;
    u32 word;
};

struct CDisplayListPrim_BoxCorners : CDisplayListPrim3D {
    CVector minimum;
    CVector maximum;
    CVector position;
    CMatrix orientation;
    u32 colour;
    s32 polyFlag;
};

struct CDisplayListPrim_Cylinder : CDisplayListPrim3D {
    void setDefaults();

    CVector start;
    CVector end;
    float radius;
    u32 colour;
    s32 polyFlag;
    u8 byte0;
    u32 word;
    u8 bytes[2];
};

struct CDisplayListPrim_EllipticCylinder : CDisplayListPrim3D {
    CVector start;
    CVector end;
    CVector firstAxis;
    CVector secondAxis;
    u32 colour;
    s32 polyFlag;
    u32 words[3];
};

struct CDisplayListPrim_Cone : CDisplayListPrim3D {
    CVector start;
    CVector end;
    float firstRadius;
    u32 colour;
    s32 polyFlag;
    u32 word;
    float secondRadius;
    u32 words[2];
};

struct CDisplayListPrim_SimpleMesh : CDisplayListPrim3D {
    static constexpr int kMaxVertices = 100;
    static constexpr int kMaxPolygonWords = 400;
    // The index buffer holds 16 triangles a polygon.
    static constexpr int kMaxCorners = 18;

    void setDefaults();

    s32 vertexCount;
    CVector vertices[kMaxVertices];
    // Polygons packed one after another: a corner count, then that many vertex indices.
    s32 polygonCount;
    s32 polygons[kMaxPolygonWords];
    u32 colour;
    s32 polyFlag;
    u8 unlit;
    u8 outline;
};

// ---- 2D kinds

struct CDisplayListPrim_X2D : CDisplayListPrim2D {
    u32 words[3];
    u32 colour;
};

struct CDisplayListPrim_X3DPos : CDisplayListPrim2D {
    CVector position;
    u32 word;
};

struct CDisplayListPrim_Text2D : CDisplayListPrim2D {
    static constexpr int kMaxText = 256;

    void setDefaults();

    CBitFont* font;
    u32 colour;
    u32 shadowColour;
    s32 x;
    s32 y;
    // Copied with its terminator only, so the record's share of the arena grows with the text.
    char text[kMaxText];
};

struct CDisplayListPrim_Text3DPos : CDisplayListPrim2D {
    static constexpr int kMaxText = 256;

    u32 words[5];
    u8 byte0;
    CVector position;
    char text[kMaxText];
};

struct CDisplayListPrim_BoxOutline2D : CDisplayListPrim2D {
    s32 left;
    s32 top;
    s32 right;
    s32 bottom;
    u32 colour;
};

struct CDisplayListPrim_BoxSolid2D : CDisplayListPrim2D {
    float left;
    float top;
    float right;
    float bottom;
    u32 colour;
};

struct CDisplayListPrim_BoxTextured2D : CDisplayListPrim2D {
    float left;
    float top;
    float right;
    float bottom;
    textureStruct* texture;
    u32 colour;
    // Top-left, top-right, bottom-right, bottom-left.
    float u[4];
    float v[4];
    float z;
    float rhw;
    s32 clampMode;
};

struct CDisplayListPrim_Gauge2D : CDisplayListPrim2D {
    s32 left;
    s32 top;
    s32 right;
    s32 bottom;
    float value;
    u32 frameColour;
    u32 backgroundColour;
    u32 fillColour;
    u8 vertical;
    float minimum;
    float maximum;
};

// The kinds' render callbacks, which addPrim3D and addPrim2D give their nodes. Only Line3D,
// SimpleMesh and the 2D outline, solid, textured and gauge boxes draw; BoxSolid3D sets the default
// material states; the others draw nothing.
void CDisplayListPrim_Axis_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_ColoredAxis_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Sphere_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Ellipsoid_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_BoxSolid3D_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Cross3D_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Line3D_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Circle3D_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Ellipse3D_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_BoxCorners_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Cylinder_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_EllipticCylinder_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Cone_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_SimpleMesh_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_X2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_X3DPos_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_Text2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_Text3DPos_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_BoxOutline2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_BoxSolid2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_BoxTextured2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_Gauge2D_callback(SDisplayListCallbackInfo2D* info);
