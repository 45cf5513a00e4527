// talvo_asm LISTING OUTPUT: assembles a readable listing into a ".talvo" object file.
#include "tools/lib/talvo_asm/talvo_assembler.h"

#include <cstdio>
#include <string>

namespace {

bool readFile(const char* path, std::string& text)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, count);
    }
    const bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

bool writeFile(const char* path, const std::string& text)
{
    FILE* file = fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    return fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: talvo_asm LISTING OUTPUT.talvo\n");
        return 2;
    }
    std::string listing;
    if (!readFile(argv[1], listing)) {
        fprintf(stderr, "talvo_asm: can't read %s\n", argv[1]);
        return 1;
    }
    std::string object;
    std::string error;
    if (!assembleTalvo(listing, object, error)) {
        fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!writeFile(argv[2], object)) {
        fprintf(stderr, "talvo_asm: can't write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
