#include "script/speech/lip_sync.h"

namespace {

bool sPhonemesUp = false;
bool sConversationsUp = false;

}  // namespace

bool CPhonemeParser::Init(const char* /*fileName*/)
{
    // The table is not read yet: no character speaks with a moving mouth.
    sPhonemesUp = true;
    return true;
}

void CPhonemeParser::Update(float /*dt*/) {}

void CPhonemeParser::Shutdown()
{
    sPhonemesUp = false;
}

bool CPhonemeParser::IsInitialised()
{
    return sPhonemesUp;
}

void CConversationMgr::Init()
{
    sConversationsUp = true;
}

void CConversationMgr::Shutdown()
{
    sConversationsUp = false;
}

bool CConversationMgr::IsInitialised()
{
    return sConversationsUp;
}
