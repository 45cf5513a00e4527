#include "foundation/strings/engine_string.h"

#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/memory/remote_heap.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/string_utils.h"

#include <cstring>
#include <new>

char String::dynamicEmptyString[1] = {'\0'};
const char* String::fastEmptyString = nullptr;
u8* String::fastMemoryPool = nullptr;
bool String::heapInitialized = false;
SStringLock String::stringLock = {0, nullptr, 0};
u32 String::liveBlockStarts[kFastMemoryPoolSize / 4 / 32];

namespace {

// Fatal stops here report the module the engine knows this code by.
const char* const kSource = "kvstring";

// The first bytes of the pool are the fast empty string; no block is ever handed out there.
const int kReservedBytes = 4;
const int kCountBytes = 4;
// Count, characters, NUL.
const int kFastOverhead = kCountBytes + 1;
const int kReadChunk = 1024;

// The pool heap lives in raw static storage and is built when the pool is: strings in other files'
// statics may be made before any constructor of this file runs, and may be released after every
// destructor of it has run, so the heap must neither wait for static construction nor ever be torn down.
alignas(CRemoteHeap) u8 sHeapStorage[sizeof(CRemoteHeap)];
CRemoteHeap* sHeap = nullptr;

// Other threads test the flag without the lock, so it is published only once the pool is complete.
bool fastHeapReady()
{
    return __atomic_load_n(&String::heapInitialized, __ATOMIC_ACQUIRE);
}

// The thread that holds the lock, told by the address of a byte of its own, or null while none does;
// only the holder stores itself there and clears it, so a thread that finds itself there holds the
// lock. It then takes it again without the mutex, counting how deep, and gives it back at the last.
thread_local char tThreadMark;
char* sLockHolder = nullptr;
int sLockDepth = 0;

void lockStrings()
{
    if (__atomic_load_n(&sLockHolder, __ATOMIC_RELAXED) == &tThreadMark) {
        ++sLockDepth;
        return;
    }
    lockMutex(String::stringLock.mutex);
    __atomic_store_n(&sLockHolder, &tThreadMark, __ATOMIC_RELAXED);
    sLockDepth = 1;
    String::stringLock.held = 1;
}

void unlockStrings()
{
    if (--sLockDepth > 0) {
        return;
    }
    String::stringLock.held = 0;
    __atomic_store_n(&sLockHolder, static_cast<char*>(nullptr), __ATOMIC_RELAXED);
    unlockMutex(String::stringLock.mutex);
}

s32* countWordOf(const char* text)
{
    return reinterpret_cast<s32*>(const_cast<char*>(text) - kCountBytes);
}

// Changes a count while the lock is held; readers that take no lock see either value whole.
void setCount(s32* count, s32 value)
{
    __atomic_store_n(count, value, __ATOMIC_RELEASE);
}

int measure(const char* text)
{
    return static_cast<int>(strlen(text));
}

bool isNullOrEmpty(const char* text)
{
    return text == nullptr || text[0] == '\0';
}

// Marks where a pool block starts as in use or not; the caller holds the lock, so no other thread
// changes the word meanwhile, and readers see it old or new, never torn.
void markBlockStart(const void* block, bool live)
{
    const uintptr_t unit = (reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(String::fastMemoryPool)) / 4;
    u32* const word = &String::liveBlockStarts[unit / 32];
    const u32 bit = 1u << (unit % 32);
    const u32 old = __atomic_load_n(word, __ATOMIC_RELAXED);
    __atomic_store_n(word, live ? old | bit : old & ~bit, __ATOMIC_RELAXED);
}

// A new pool block holding one reference; returns its characters.
char* allocFast(int bytes)
{
    if (!fastHeapReady()) {
        String::initFastHeap();
    }
    lockStrings();
    void* block = sHeap->allocMemory(bytes);
    if (block != nullptr) {
        markBlockStart(block, true);
    }
    unlockStrings();
    if (block == nullptr) {
        GTFO_FROM(kSource, "Unable to allocate %d bytes.  String heap full", bytes);
    }
    *static_cast<s32*>(block) = 1;
    return static_cast<char*>(block) + kCountBytes;
}

char* allocDynamic(int bytes)
{
    char* block = static_cast<char*>(dlmalloc_malloc(static_cast<size_t>(bytes)));
    if (block == nullptr) {
        GTFO_FROM(kSource, "String::allocDynamic - out of memory for %d bytes", bytes);
    }
    return block;
}

char* concatFast(const char* head, const char* tail)
{
    const int headLength = measure(head);
    const int tailLength = measure(tail);
    char* block = allocFast(headLength + tailLength + kFastOverhead);
    memcpy(block, head, static_cast<size_t>(headLength));
    memcpy(block + headLength, tail, static_cast<size_t>(tailLength) + 1);
    return block;
}

bool readByte(CInStream& stream, char& byte)
{
    return stream.read(&byte, 1) == 1;
}

int paddingAfter(int consumed, int alignment)
{
    if (alignment == 0) {
        return 0;
    }
    if (alignment < 0) {
        const s64 step = -static_cast<s64>(alignment);
        return static_cast<int>((step - consumed % step) % step);
    }
    if (consumed > alignment) {
        GTFO_FROM(kSource, "FastString - Alignment error");
    }
    return alignment - consumed;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The pool

void String::initFastHeap()
{
    if (fastHeapReady()) {
        return;
    }
    if (stringLock.created == 0) {
        stringLock.mutex = createMutex();
        if (stringLock.mutex == nullptr) {
            GTFO_FROM(kSource, "String::initFastHeap - can't create the string lock");
        }
        stringLock.created = 1;
    }
    lockStrings();
    if (!heapInitialized) {
        u8* pool = static_cast<u8*>(dlmalloc_memalign(32, kFastMemoryPoolSize));
        if (pool == nullptr) {
            unlockStrings();
            GTFO_FROM(kSource, "String::initFastHeap - out of memory for %d bytes", kFastMemoryPoolSize);
        }
        memset(pool, 0, kReservedBytes);
        sHeap = new (sHeapStorage) CRemoteHeap("kvstring:heap", 1);
        sHeap->init(pool + kReservedBytes, kFastMemoryPoolSize - kReservedBytes, 4, kFastHeapMaxBlocks);
        fastMemoryPool = pool;
        fastEmptyString = reinterpret_cast<const char*>(pool);
        __atomic_store_n(&heapInitialized, true, __ATOMIC_RELEASE);
    }
    unlockStrings();
}

void String::lockFastPool()
{
    if (!fastHeapReady()) {
        initFastHeap();
    }
    lockStrings();
}

void String::unlockFastPool()
{
    unlockStrings();
}

bool String::isFastText(const char* text)
{
    if (fastMemoryPool == nullptr) {
        return false;
    }
    const uintptr_t offset = reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(fastMemoryPool);
    return offset < static_cast<uintptr_t>(kFastMemoryPoolSize);
}

int String::getFastRefCount(const char* text)
{
    if (text == fastEmptyString || !isFastText(text)) {
        return 0;
    }
    // The caller holds one of the references, so the block stays; every change of a count is made
    // under the lock and stored whole, so a reading needs no lock.
    return __atomic_load_n(countWordOf(text), __ATOMIC_ACQUIRE);
}

const CRemoteHeap& String::getFastHeap()
{
    initFastHeap();
    return *sHeap;
}

char* String::fastEmpty()
{
    if (!fastHeapReady()) {
        initFastHeap();
    }
    return const_cast<char*>(fastEmptyString);
}

void String::addFastRef(const char* text)
{
    if (text == fastEmptyString) {
        return;
    }
    lockStrings();
    s32* count = countWordOf(text);
    setCount(count, *count + 1);
    unlockStrings();
}

void String::decFastRef(const char* text)
{
    if (text == fastEmptyString) {
        return;
    }
    lockStrings();
    s32* count = countWordOf(text);
    if (*count > 1) {
        setCount(count, *count - 1);
    } else {
        markBlockStart(count, false);
        sHeap->freeMemory(count);
    }
    unlockStrings();
}

void String::decRef(const char* text)
{
    if (text == dynamicEmptyString || text == fastEmptyString) {
        return;
    }
    if (isFastText(text)) {
        decFastRef(text);
        return;
    }
    dlmalloc_free(const_cast<char*>(text));
}

// ---------------------------------------------------------------------------------------------
// String

String::String() : text(fastEmpty()) {}

String::String(const String& other) : text(dynamicEmptyString)
{
    if (isFastText(other.text)) {
        text = other.text;
        addFastRef(text);
        return;
    }
    assignDynamic(other.text);
}

String::~String()
{
    decRef(text);
}

void String::replaceText(char* newText)
{
    char* old = text;
    text = newText;
    decRef(old);
}

void String::empty()
{
    const bool fast = isFastText(text);
    decRef(text);
    text = fast ? fastEmpty() : dynamicEmptyString;
}

void String::assignFast(const char* source)
{
    if (isNullOrEmpty(source)) {
        empty();
        return;
    }
    if (source == text) {
        return;
    }
    // The copy is made before the old text goes, so a string may be given a tail of its own text.
    const int length = measure(source);
    char* block = allocFast(length + kFastOverhead);
    memcpy(block, source, static_cast<size_t>(length) + 1);
    replaceText(block);
}

void String::assignDynamic(const char* source)
{
    if (isNullOrEmpty(source)) {
        empty();
        return;
    }
    if (source == text) {
        return;
    }
    const int length = measure(source);
    if (length == measure(text)) {
        memcpy(text, source, static_cast<size_t>(length));
        return;
    }
    char* block = allocDynamic(length + 1);
    memcpy(block, source, static_cast<size_t>(length) + 1);
    replaceText(block);
}

void String::appendFast(const char* tail)
{
    if (isNullOrEmpty(tail)) {
        return;
    }
    if (text[0] == '\0') {
        assignFast(tail);
        return;
    }
    replaceText(concatFast(text, tail));
}

void String::appendDynamic(const char* tail)
{
    if (isNullOrEmpty(tail)) {
        return;
    }
    if (text[0] == '\0') {
        assignDynamic(tail);
        return;
    }
    const int headLength = measure(text);
    const int tailLength = measure(tail);
    char* block = allocDynamic(headLength + tailLength + 1);
    memcpy(block, text, static_cast<size_t>(headLength));
    memcpy(block + headLength, tail, static_cast<size_t>(tailLength) + 1);
    replaceText(block);
}

void String::shareFast(const String& source)
{
    if (!isFastText(source.text)) {
        assignFast(source.text);
        return;
    }
    if (source.text == text) {
        return;
    }
    addFastRef(source.text);
    replaceText(source.text);
}

String& String::operator=(const char* source)
{
    if (isFastText(text)) {
        assignFast(source);
    } else {
        assignDynamic(source);
    }
    return *this;
}

String& String::operator=(const String& source)
{
    if (isFastText(text)) {
        shareFast(source);
    } else {
        assignDynamic(source.text);
    }
    return *this;
}

String& String::operator+=(const char* tail)
{
    if (isFastText(text)) {
        appendFast(tail);
    } else {
        appendDynamic(tail);
    }
    return *this;
}

bool String::operator==(const char* other) const
{
    if (other == text) {
        return true;
    }
    if (other == nullptr) {
        return false;
    }
    return __kvo_stricmp(text, other) == 0;
}

int String::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = vprintf(format, args);
    va_end(args);
    return length;
}

int String::vprintf(const char* format, va_list args)
{
    char buffer[kPrintfBufferSize];
    const int length = std::__kvo_vsnprintf(buffer, kPrintfBufferSize, format, args);
    // A text longer than the buffer is kept cut, and ends in "..." to say so: most are messages naming
    // something a script or a file made far too long, and a stop here would say nothing of it.
    if (length >= kPrintfBufferSize) {
        memcpy(buffer + kPrintfBufferSize - 4, "...", 4);
        *this = buffer;
        return kPrintfBufferSize - 1;
    }
    *this = buffer;
    return length < 0 ? 0 : length;
}

FastString String::substring(int start, int length) const
{
    if (start < 0) {
        start = 0;
    }
    const s64 textLength = measure(text);
    s64 count = length;
    if (start + count > textLength) {
        count = textLength - start;
    }
    if (count <= 0) {
        return FastString();
    }
    char* block = allocFast(static_cast<int>(count) + kFastOverhead + 1);
    memset(block, 0, static_cast<size_t>(count) + 1);
    memcpy(block, text + start, static_cast<size_t>(count));
    return FastString(block, FastString::SAdopt());
}

FastString String::operator+(const char* tail) const
{
    if (isNullOrEmpty(tail)) {
        return FastString(*this);
    }
    if (text[0] == '\0') {
        return FastString(tail);
    }
    return FastString(concatFast(text, tail), FastString::SAdopt());
}

FastString String::operator+(const String& tail) const
{
    return *this + tail.text;
}

FastString operator+(const char* head, const String& tail)
{
    if (isNullOrEmpty(head)) {
        return FastString(tail);
    }
    if (tail.text[0] == '\0') {
        return FastString(head);
    }
    return FastString(concatFast(head, tail.text), FastString::SAdopt());
}

bool String::readBinaryFast(CInStream& stream, int alignment)
{
    empty();
    // Long texts arrive in pieces, so no length limit comes from the buffer.
    char buffer[kReadChunk];
    int used = 0;
    int consumed = 0;
    bool complete = false;
    char byte = 0;
    while (readByte(stream, byte)) {
        ++consumed;
        if (byte == '\0') {
            complete = true;
            break;
        }
        buffer[used++] = byte;
        if (used == kReadChunk - 1) {
            buffer[used] = '\0';
            *this += buffer;
            used = 0;
        }
    }
    buffer[used] = '\0';
    *this += buffer;
    if (!complete) {
        return false;
    }
    const int padding = paddingAfter(consumed, alignment);
    for (int i = 0; i < padding; ++i) {
        if (!readByte(stream, byte)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// FastString

FastString::FastString() : String(fastEmpty()) {}

FastString::FastString(const FastString& other) : String(fastEmpty())
{
    shareFast(other);
}

FastString::FastString(const String& other) : String(fastEmpty())
{
    shareFast(other);
}

FastString::FastString(const char* source) : String(fastEmpty())
{
    assignFast(source);
}

FastString& FastString::operator=(const char* source)
{
    assignFast(source);
    return *this;
}

FastString& FastString::operator=(const String& source)
{
    shareFast(source);
    return *this;
}

FastString& FastString::operator=(const FastString& source)
{
    shareFast(source);
    return *this;
}

FastString& FastString::operator+=(const char* tail)
{
    appendFast(tail);
    return *this;
}

bool FastString::readBinary(CInStream& stream, int alignment)
{
    return readBinaryFast(stream, alignment);
}

// ---------------------------------------------------------------------------------------------
// DynamicString

DynamicString::DynamicString() : String(dynamicEmptyString) {}

DynamicString::DynamicString(const DynamicString& other) : String(dynamicEmptyString)
{
    assignDynamic(other);
}

DynamicString::DynamicString(const String& other) : String(dynamicEmptyString)
{
    assignDynamic(other);
}

DynamicString::DynamicString(const char* source) : String(dynamicEmptyString)
{
    assignDynamic(source);
}

DynamicString& DynamicString::operator=(const char* source)
{
    assignDynamic(source);
    return *this;
}

DynamicString& DynamicString::operator=(const String& source)
{
    assignDynamic(source);
    return *this;
}

DynamicString& DynamicString::operator=(const DynamicString& source)
{
    assignDynamic(source);
    return *this;
}

DynamicString& DynamicString::operator+=(const char* tail)
{
    appendDynamic(tail);
    return *this;
}

bool DynamicString::readBinary(CInStream& stream, int alignment)
{
    FastString read;
    const bool complete = read.readBinary(stream, alignment);
    assignDynamic(read);
    return complete;
}

// ---------------------------------------------------------------------------------------------
// FastStringf

FastStringf::FastStringf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}
