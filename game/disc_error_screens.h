// What the player is told while the disc drive is in trouble: a full-screen message drawn with the
// ROM font until the drive is well again (insert the disc, the disc cannot be read), or the console's
// fatal screen for an error with no way back.
#pragma once

#include "foundation/files/disc_errors.h"
#include "foundation/text/platform_messages.h"
#include "sdk/types.h"

class CStrList;

// Message keys of the engine message table, in English.
extern const char* const kInsertDiscMessage;
extern const char* const kCannotReadDiscMessage;
// The title the insert-disc message names.
extern const char* const kDiscTitle;

// The insert-disc message with the title, in the message table's wording when that wording takes
// the same two strings as the English one, else in English.
void formatInsertDiscText(char* text, size_t size);
// Shows the screen of the drive or command status until the drive leaves it, polling Reset and
// Power. True when the read that met the error must be issued again (a wrong disc was in the drive).
// Start-up registers it as the disc reads' gDiscErrorScreensHook (checkDVDStatusCode).
bool showDiscErrorScreens(s32 status);
// Draws the message every frame until the drive status is neither the given one nor busy; returns
// the drive's new status.
s32 wiiDVDRetry(const char* text, s32 status);
// What the console's fatal screen (reportError) needs of the renderer first: the quick clear.
void prepareFatalScreen();
// Splits the text into lines no wider than the limit in pixels (ROM font at its current scale). A
// text whose narrowest line is very short is wrapped again at 90 % of the width, at most five times.
// An empty text gives no lines.
void wrapText(const char* text, CStrList& lines, float maxWidth);

// One line of a message screen.
class CMessage {
public:
    CMessage();
    ~CMessage();

    // Keeps a private copy and measures it; the same text again changes nothing.
    void setText(const char* newText);
    // Draws the text centred at x.
    void drawC(float x, float y) const;

    float width;
    float height;
    char* text;
    int flags;

private:
    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;
};
