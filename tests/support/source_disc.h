// A disc built from a folder of readable sources, as disctool builds one.
#pragma once

#include "tools/lib/disc/disc_builder.h"

#include <string>

// Builds source into disc with the installed DejaVu faces, holding its content to the game as disctool does.
inline bool buildCheckedDisc(const std::string& source, const std::string& disc, std::string& error)
{
    SDiscBuild build;
    build.sourceFolder = source;
    build.discFolder = disc;
    build.faceFolder = SIZZLEBROOK_FACE_FOLDER;
    build.checkContent = true;
    return buildDisc(build, error);
}
