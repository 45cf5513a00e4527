// Modules that wrap one shape, so a region can ask whether a point of the world lies in a union of
// shapes placed by their modules' frames.
#pragma once

#include "effects/vortexa_module.h"
#include "effects/vortexa_shapes.h"

enum {
    eVortexaModule_Region = 26,
    eVortexaModule_SphereShape = 27,
    eVortexaModule_BoxShape = 28,
    eVortexaModule_CylinderShape = 29,
    eVortexaModule_ConeShape = 30,
};

// Flag of the modules a region is made of, and of regions.
constexpr u32 kVortexaModuleFlag_Region = 0x2;

class CShapeModule : public CVortexaModule {
public:
    // Takes ownership of the shape.
    explicit CShapeModule(CVortexaShape* owned);
    ~CShapeModule() override;
    int getMemorySizeInBytes() const override;
    // The common record, then the owned shape's record.
    bool loadBinary(CInStream& in, String& error) override;
    // Whether the world point, brought into the module's frame in this instance, lies in the shape.
    virtual bool containsPoint(CEffectInstance* instance, const CVector& worldPoint);

    CVortexaShape* getShape() const { return ownedShape; }

private:
    CVortexaShape* ownedShape;
};

class CSphereShapeModule : public CShapeModule {
public:
    CSphereShapeModule() : CShapeModule(new CVortexaSphere) {}
    int getType() const override { return eVortexaModule_SphereShape; }
};

class CBoxShapeModule : public CShapeModule {
public:
    CBoxShapeModule() : CShapeModule(new CVortexaBox) {}
    int getType() const override { return eVortexaModule_BoxShape; }
};

class CCylinderShapeModule : public CShapeModule {
public:
    CCylinderShapeModule() : CShapeModule(new CVortexaCylinder) {}
    int getType() const override { return eVortexaModule_CylinderShape; }
};

class CConeShapeModule : public CShapeModule {
public:
    CConeShapeModule() : CShapeModule(new CVortexaCone) {}
    int getType() const override { return eVortexaModule_ConeShape; }
};

// The union of its child shape modules.
class CVortexaRegion : public CVortexaModule {
public:
    CVortexaRegion();
    int getType() const override { return eVortexaModule_Region; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // True at the first child shape module that contains the point; false with none.
    bool containsPoint(CEffectInstance* instance, const CVector& worldPoint);
};
