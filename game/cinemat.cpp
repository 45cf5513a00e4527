#include "game/cinemat.h"

#include "foundation/strings/string_utils.h"

CEntityClassTypeRegistry* gCinematEventRegistry = nullptr;

CCinemat::CCinemat() : currentTime(0.0f), runWords{0, 0}, runFlag(false)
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

bool CCinemat::begin()
{
    currentTime = 0.0f;
    runWords[0] = 0;
    runWords[1] = 0;
    runFlag = false;
    return true;
}

bool CCinemat::end()
{
    return true;
}

void CCinemat::setName(const char* text)
{
    std::__kvo_snprintf(name, kNameSize, "%s", text);
}
