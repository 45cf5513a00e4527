// A fresh script machine per test, programs written as assembler listings, and small natives the
// programs call.
#pragma once

#include "foundation/core/address.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "script/events/data_bag.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_strings.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tools/lib/talvo_asm/talvo_assembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace talvo_test {

// A bag where a script builds its bags: in the machine's data memory, at the offset given.
inline CDataBag* scriptMemoryBag(int offset = 1024)
{
    return new (TalvoVirtualMachine::data + offset) CDataBag;
}

// A script's string argument as a slot holds it: the address of a text of the string pool.
inline u32 poolTextAddress(const FastString& text)
{
    return toAddress32(static_cast<const char*>(text));
}

inline void idleProxy(void*)
{
    *gTimeSlice = 0.0f;
}

// The machine with "void idle()" exported, as the built-ins would.
class TalvoTest : public testing::Test {
protected:
    void SetUp() override
    {
        TalvoVirtualMachine::init();
        TalvoVirtualMachine::exportNativeFunction(nullptr, "void idle()", idleProxy);
    }

    void TearDown() override { TalvoVirtualMachine::kill(); }

    static std::string assemble(const std::string& listing)
    {
        std::string object;
        std::string error;
        EXPECT_TRUE(assembleTalvo(listing, object, error)) << error;
        return object;
    }

    // Loads an object file under the given name; on failure the program is unloaded again and
    // the error handed back.
    static TalvoProgram* loadObject(const char* name, const std::string& object, std::string* error = nullptr,
                                    const char* parent = nullptr)
    {
        DynamicString message;
        TalvoProgram* program = TalvoVirtualMachine::createProgram(name, parent, message);
        if (program == nullptr) {
            if (error != nullptr) {
                *error = static_cast<const char*>(message);
            } else {
                ADD_FAILURE() << static_cast<const char*>(message);
            }
            return nullptr;
        }
        CInStreamMemory in(object.data(), static_cast<int>(object.size()));
        std::string fileName = std::string(name) + ".talvo";
        if (!program->loadFromStream(in, fileName.c_str(), message)) {
            if (error != nullptr) {
                *error = static_cast<const char*>(message);
            } else {
                ADD_FAILURE() << static_cast<const char*>(message);
            }
            TalvoVirtualMachine::unloadProgramByName(name);
            return nullptr;
        }
        return program;
    }

    static TalvoProgram* loadListing(const char* name, const std::string& listing, std::string* error = nullptr,
                                     const char* parent = nullptr)
    {
        return loadObject(name, assemble(listing), error, parent);
    }

    // A program named t with an empty initialisation function, "void main()" at the body's start
    // and a data segment of the given size.
    static TalvoProgram* loadMain(const std::string& body, int dataBytes = 64, const std::string& extra = "")
    {
        const std::string listing = ".program t\n.data " + std::to_string(dataBytes) + "\n" + extra +
                                    "\n.init init\n.export C \"void main()\" main\ninit:\n ret\nmain:\n" + body + "\n";
        return loadListing("t", listing);
    }

    static std::string loadError(const std::string& object)
    {
        std::string error;
        EXPECT_EQ(loadObject("t", object, &error), nullptr);
        return error;
    }

    static u8* dataOf(const TalvoProgram* program) { return TalvoVirtualMachine::data + program->dataStart; }

    static s32 readInt(const TalvoProgram* program, int offset)
    {
        s32 value;
        memcpy(&value, dataOf(program) + offset, sizeof value);
        return value;
    }

    static float readFloat(const TalvoProgram* program, int offset)
    {
        float value;
        memcpy(&value, dataOf(program) + offset, sizeof value);
        return value;
    }

    static std::string readString(const TalvoProgram* program, int offset)
    {
        return talvoStringText(static_cast<u32>(readInt(program, offset)));
    }

    static void writeInt(const TalvoProgram* program, int offset, s32 value)
    {
        memcpy(dataOf(program) + offset, &value, sizeof value);
    }

    static void writeFloat(const TalvoProgram* program, int offset, float value)
    {
        memcpy(dataOf(program) + offset, &value, sizeof value);
    }

    // Starts a thread at the declaration; -1 (and a test failure) when that is refused.
    static int start(const char* declaration, TalvoProgram* program, int argumentBytes = 0)
    {
        DynamicString error;
        const int slot = TalvoVirtualMachine::createThread(declaration, argumentBytes, program, error);
        EXPECT_GE(slot, 0) << static_cast<const char*>(error);
        return slot;
    }

    // One frame: a fresh slice for every live thread, then the schedule.
    static int frame(std::string* error = nullptr, float dt = 1.0f / 30.0f)
    {
        DynamicString message;
        TalvoVirtualMachine::beginTick(dt);
        const int result = TalvoVirtualMachine::processTick(message);
        if (error != nullptr) {
            *error = static_cast<const char*>(message);
        }
        return result;
    }

    // Runs one thread to its end (or failure) in a single synchronous run.
    static int runSlot(int slot, std::string* error = nullptr)
    {
        DynamicString message;
        const int result = TalvoVirtualMachine::processThreadSynchronously(slot, message);
        if (error != nullptr) {
            *error = static_cast<const char*>(message);
        }
        return result;
    }

    static int runMain(TalvoProgram* program, std::string* error = nullptr)
    {
        const int slot = start("void main()", program);
        return slot < 0 ? -100 : runSlot(slot, error);
    }

    static int liveThreads()
    {
        int count = 0;
        for (int i = 0; i < TalvoVirtualMachine::kMaxThreads; ++i) {
            count += TalvoVirtualMachine::threadList[i].isLive() ? 1 : 0;
        }
        return count;
    }

    static std::string hex(u32 value)
    {
        char text[16];
        snprintf(text, sizeof text, "%X", value);
        return text;
    }
};

}  // namespace talvo_test
