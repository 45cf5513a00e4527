// The volumes and surfaces effects sample: a random point, a random point with the outward direction
// there, and whether a point lies inside. Every shape sits at the origin of its module's frame;
// cylinders, disks and cones stand along Z. Draws come from the engine's one generator, in the order
// each kind documents, so a seeded run repeats exactly.
#pragma once

#include "foundation/math/vector.h"
#include "sdk/types.h"

class CInStream;
class String;

enum EVortexaShapeType {
    eVortexaShape_Base = 0,
    eVortexaShape_InfiniteVolume = 1,
    eVortexaShape_Point = 2,
    eVortexaShape_Sphere = 3,
    eVortexaShape_Box = 4,
    eVortexaShape_Cylinder = 5,
    eVortexaShape_Disk = 6,
    eVortexaShape_Cone = 7,
};

// A unit vector, uniform over the sphere (two draws).
CVector vxaRandomDirectionVector();
// A point in the unit ball (three draws per try, at most eleven tries).
CVector vxaRandomPointInUnitSphere();

class CVortexaShape {
public:
    // A new shape of kinds 1 to 7 with its defaults; any other kind stops the program. The kind is a
    // plain int because it comes from files and callers unchecked, and most such values are not valid
    // for the enum at all.
    static CVortexaShape* createNewShape(int type);

    CVortexaShape() = default;
    virtual ~CVortexaShape() = default;
    virtual int getType() const { return eVortexaShape_Base; }
    virtual int getMemorySizeInBytes() const { return static_cast<int>(sizeof(*this)); }
    virtual CVector getPoint() const { return kZeroVector; }
    virtual void getPointAndNormal(CVector* point, CVector* normal) const;
    virtual bool containsPoint(const CVector& /*point*/) const { return false; }
    // Reads the shape record: the common part, then the kind's fields. False with the reason when the
    // record ends early.
    virtual bool loadBinary(CInStream& in, String& error);

    bool surface = false;
    float thickness = 0.0f;

protected:
    CVortexaShape(const CVortexaShape&) = default;
    CVortexaShape& operator=(const CVortexaShape&) = default;
};

// Everywhere, for emitters that place nothing: samples sit at the origin with a random direction.
class CVortexaInfiniteVolume : public CVortexaShape {
public:
    int getType() const override { return eVortexaShape_InfiniteVolume; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
};

class CVortexaPoint : public CVortexaShape {
public:
    int getType() const override { return eVortexaShape_Point; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
};

// A sphere of radius x, or with ellipsoid set an ellipsoid of the three radii; hemisphere keeps y >= 0.
class CVortexaSphere : public CVortexaShape {
public:
    int getType() const override { return eVortexaShape_Sphere; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    CVector getPoint() const override;
    void getPointAndNormal(CVector* point, CVector* normal) const override;
    bool containsPoint(const CVector& point) const override;
    bool loadBinary(CInStream& in, String& error) override;

    bool ellipsoid = false;
    float radiusX = 1.0f;
    float radiusY = 1.0f;
    float radiusZ = 1.0f;
    bool hemisphere = false;
};

// Full edge lengths along each axis. Surface samples pick one of the six faces, each equally likely.
class CVortexaBox : public CVortexaShape {
public:
    int getType() const override { return eVortexaShape_Box; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    CVector getPoint() const override;
    void getPointAndNormal(CVector* point, CVector* normal) const override;
    bool containsPoint(const CVector& point) const override;
    bool loadBinary(CInStream& in, String& error) override;
    // The unit axis of the point's largest component, signed like it; ties go to the later axis.
    static CVector normalAt(const CVector& point);

    CVector size = CVector(1.0f, 1.0f, 1.0f);
    // Every normal is +Z.
    bool fixedNormal = false;
};

class CVortexaCylinder : public CVortexaShape {
public:
    int getType() const override { return eVortexaShape_Cylinder; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    CVector getPoint() const override;
    void getPointAndNormal(CVector* point, CVector* normal) const override;
    bool containsPoint(const CVector& point) const override;
    bool loadBinary(CInStream& in, String& error) override;

    bool elliptical = false;
    float radiusX = 1.0f;
    float radiusY = 1.0f;
    float height = 1.0f;
};

// A flat disk in the XY plane; surface samples lie on its rim. It never contains a point.
class CVortexaDisk : public CVortexaShape {
public:
    int getType() const override { return eVortexaShape_Disk; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    CVector getPoint() const override;
    void getPointAndNormal(CVector* point, CVector* normal) const override;
    bool loadBinary(CInStream& in, String& error) override;

    // Kept from the record; nothing reads it.
    bool unusedFlag = false;
    float radiusX = 1.0f;
    float radiusY = 1.0f;
    bool twoSided = false;
    bool tiltedNormal = false;

private:
    CVector pointOnDisk(float cx, float cy) const;
};

// A truncated cone from the bottom radius at z = -height/2 to the top radius at +height/2.
class CVortexaCone : public CVortexaShape {
public:
    int getType() const override { return eVortexaShape_Cone; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    CVector getPoint() const override;
    void getPointAndNormal(CVector* point, CVector* normal) const override;
    bool containsPoint(const CVector& point) const override;
    bool loadBinary(CInStream& in, String& error) override;

    float bottomRadius = 1.0f;
    float topRadius = 2.0f;
    float height = 1.0f;
};
