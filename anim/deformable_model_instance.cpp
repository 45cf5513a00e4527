#include "anim/deformable_model_instance.h"

#include "foundation/strings/engine_string.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_converter_registry.h"

#include <cstring>

CDeformableModelInstance::CDeformableModelInstance() : reloadPending(false), matricesDirty(true), skeleton(nullptr), boneMatrices(nullptr)
{
    modelName[0] = '\0';
}

CDeformableModelInstance::~CDeformableModelInstance()
{
}

void CDeformableModelInstance::setModelName(const char* name)
{
    if (name == nullptr) {
        modelName[0] = '\0';
    } else {
        strncpy(modelName, name, kModelNameSize - 1);
        modelName[kModelNameSize - 1] = '\0';
    }
    matricesDirty = true;
    reloadPending = true;
}

void CDeformableModelInstance::registerTextConverter()
{
    CTextConverterRegistry::addTyped<CDeformableModelInstance, CRWBase::writeText_CDeformableModelInstance,
                                     CRWBase::readText_CDeformableModelInstance>("CDFMInstance");
}

bool CRWBase::writeText_CDeformableModelInstance(COutStream& out, const CDeformableModelInstance* value,
                                                 String& error)
{
    return writeText_cstring(out, value->getModelName(), error);
}

bool CRWBase::readText_CDeformableModelInstance(CInStream& in, CDeformableModelInstance* value, String& error)
{
    char line[kLineBufferSize];
    if (!readValueLine(in, line, error)) {
        return false;
    }
    value->setModelName(line);
    return true;
}

void CDeformableModelInstance::setPose(CSkeleton* poseSkeleton, const CXForm* matrices)
{
    skeleton = poseSkeleton;
    boneMatrices = matrices;
}

bool CDeformableModelInstance::getTagToBodyMatrix(const char* /*tag*/, CXForm* /*out*/) const
{
    return false;
}
