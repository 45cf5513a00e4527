#include "render/model_instance.h"

#include "foundation/strings/engine_string.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_converter_registry.h"
#include "render/model.h"

#include <cstring>

CModelInstance::CModelInstance() : boxDirty(true), matricesDirty(true), currentFrame(0.0f), modelPtr(nullptr)
{
    modelName[0] = '\0';
}

CModelInstance::~CModelInstance()
{
    releaseAssets();
}

void CModelInstance::setModelName(const char* name)
{
    if (name == nullptr) {
        modelName[0] = '\0';
    } else {
        strncpy(modelName, name, kModelNameSize - 1);
        modelName[kModelNameSize - 1] = '\0';
    }
    releaseAssets();
}

void CModelInstance::releaseAssets()
{
    // The model cache does not exist yet; nothing holds a reference to release.
    modelPtr = nullptr;
    boxDirty = true;
    matricesDirty = true;
}

void CModelInstance::registerTextConverter()
{
    CTextConverterRegistry::addTyped<CModelInstance, CRWBase::writeText_CModelInstance,
                                     CRWBase::readText_CModelInstance>("CModelInstance");
}

bool CRWBase::writeText_CModelInstance(COutStream& out, const CModelInstance* value, String& error)
{
    return writeText_cstring(out, value->getModelName(), error);
}

bool CRWBase::readText_CModelInstance(CInStream& in, CModelInstance* value, String& error)
{
    char line[kLineBufferSize];
    if (!readValueLine(in, line, error)) {
        return false;
    }
    value->setModelName(line);
    return true;
}

bool CModelInstance::getTagToBodyMatrix(const char* tag, CXForm* out) const
{
    return modelPtr != nullptr && modelPtr->getTagToBodyMatrix(tag, out, currentFrame);
}
