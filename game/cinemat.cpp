#include "game/cinemat.h"

#include "foundation/strings/string_utils.h"

CEntityClassTypeRegistry* gCinematEventRegistry = nullptr;

CCinemat::CCinemat()
{
    name[0] = '\0';
}

CCinemat::~CCinemat()
{
    freeMemory();
}

bool CCinemat::readText(CReader& /*reader*/, String& /*error*/)
{
    // The caller's end of block steps over what is not read here.
    return true;
}

bool CCinemat::setup(String& /*error*/, CStrList& /*warnings*/)
{
    return true;
}

void CCinemat::freeMemory() {}

void CCinemat::setName(const char* text)
{
    std::__kvo_snprintf(name, kNameSize, "%s", text);
}
