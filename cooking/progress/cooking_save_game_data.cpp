#include "cooking/progress/cooking_save_game_data.h"

namespace {

SCookingSaveRecord sRecord;

void setDefaults(SCookingSaveRecord& record)
{
    record = SCookingSaveRecord();
    record.SoundLevel = 75;
    record.MusicLevel = 75;
    record.DialogLevel = 75;
    record.Brightness = 70;
    record.ShowSubtitles = 1;
    record.UseCelsius = 0;
    record.PlayTips = 1;
}

}  // namespace

void CookingSaveGameData::Initialize()
{
    setDefaults(sRecord);
}

SCookingSaveRecord* CookingSaveGameData::GetSaveGameData()
{
    return &sRecord;
}
