/*
 * Turns one list of events into a bank's text and its binary length table, then compares both with
 * the list by reading them back. The two builders depend only on the list, so they can run in
 * either order; the checker needs both results and the list they were made from. It looks each
 * event up by id in the bank and by name in the table, and stops at the first difference with a
 * message.
 */
#include "tools/lib/dialogue/sound_bank_writer.h"

#include "kits/sound/ak_sound_engine.h"
#include "kits/sound/sound_kit_host.h"
#include "platform/sound/sound_front_end.h"
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/source/source_words.h"

#include <cstring>
#include <strings.h>

namespace {

std::string at(const SBankEventDesc& event)
{
    return event.line > 0 ? "line " + std::to_string(event.line) + ": " : "";
}

}  // namespace

std::string buildSoundBankFile(const std::vector<SBankEventDesc>& events)
{
    std::string text = std::string(kits::sound::kBankHeader) + "\n";
    for (const SBankEventDesc& event : events) {
        // A negative length leaves the number off the line: "event hum" has none, "event bell 900"
        // lasts 900 ms.
        text += "event " + event.name + (event.lengthMs >= 0 ? " " + std::to_string(event.lengthMs) : "") + "\n";
        for (const auto& [position, label] : event.markers) {
            text += "marker " + std::to_string(position) + " " + label + "\n";
        }
    }
    return text;
}

std::string buildSoundLengthFile(const std::vector<SBankEventDesc>& events)
{
    std::string entries;
    unsigned count = 0;
    for (const SBankEventDesc& event : events) {
        if (event.lengthMs < 0) {
            continue;
        }
        entries += lowerCase(event.name);
        // Adds one to four zeros, so a name keeps its ending zero even when its size is a multiple
        // of 4: "bell" gets four and "chime" three, 8 bytes each. This works because earlier
        // entries fill whole groups of 4.
        entries.append(4 - entries.size() % 4, '\0');
        appendLittle32(entries, static_cast<unsigned>(event.lengthMs));
        ++count;
    }
    // The count is known only once the loop has passed over the untimed events, so the header is
    // made after the entries.
    std::string bytes;
    appendLittle32(bytes, static_cast<unsigned>(cAudioExtendedInfo::kVersion));
    appendLittle32(bytes, count);
    return bytes + entries;
}

bool checkSoundBankFiles(const std::string& bank, const std::string& lengths, const std::vector<SBankEventDesc>& events,
                         std::string& error)
{
    std::vector<kits::sound::SBankEvent> read;
    if (!kits::sound::readBankEvents(bank.data(), bank.size(), read)) {
        error = "the sound kit refuses the bank it makes of these events (an event's name holds a blank?)";
        return false;
    }
    cAudioExtendedInfo table;
    char why[128];
    if (!table.readImage(reinterpret_cast<const u8*>(lengths.data()), static_cast<int>(lengths.size()), why, sizeof why)) {
        error = std::string("the game refuses the bank's length table: ") + why;
        return false;
    }
    for (const SBankEventDesc& event : events) {
        // The kit keeps one event of an id: the last of the bank that has it.
        const kits::sound::SBankEvent* posted = nullptr;
        for (const kits::sound::SBankEvent& candidate : read) {
            if (AK::SoundEngine::GetIDFromString(candidate.name.c_str()) == AK::SoundEngine::GetIDFromString(event.name.c_str())) {
                posted = &candidate;
            }
        }
        // Equal ids don't prove equal names, so the name is compared too, in any case of letters.
        if (posted == nullptr || strcasecmp(posted->name.c_str(), event.name.c_str()) != 0) {
            error = at(event) + "the sound kit would post the event \"" + event.name + "\" as " +
                    (posted != nullptr ? "\"" + posted->name + "\", whose name's id is the same" : "nothing") +
                    ": rename one of the two";
            return false;
        }
        // Two events of one name both find the later one here, so the earlier fails unless its
        // length and markers are the same.
        if (posted->lengthMs != event.lengthMs || posted->markers != event.markers) {
            error = at(event) + "the sound kit reads the event \"" + event.name + "\" with another length or markers";
            return false;
        }
        u32 milliseconds = 0;
        const bool timed = table.find(lowerCase(event.name).c_str(), milliseconds);
        // An untimed event must be missing from the table, and a timed one present with its exact
        // length.
        if (timed != (event.lengthMs >= 0) || (timed && milliseconds != static_cast<u32>(event.lengthMs))) {
            error = at(event) + "the game's length table does not time the event \"" + event.name + "\" as written";
            return false;
        }
    }
    return true;
}
