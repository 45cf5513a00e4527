/*
 * Turns bone-chain and soft-body records into versioned line-based text, and wraps such a text in
 * a chunk body. The version in the record decides which fields and sections appear, and fields a
 * version lacks are dropped without an error. The text builders only append, so the order of their
 * statements is the order of the file. The chunk body puts a small binary header before the text,
 * and the compressed form packs that header together with the text.
 */
#include "tools/lib/anim/skeletal_sim_writer.h"

#include "tools/lib/archives/package_writer.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Formats one piece of at most 1023 characters. Bone names and pair names are appended to the
// string directly, so this limit does not apply to them.
void add(std::string& out, const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

void jugRow(std::string& out, int v, const SJugBoneDesc& b)
{
    // Below version 8 the row begins with the bone index, and the tests follow column order, not
    // version order: the tip came in at version 4 but stands after the columns of versions 5 and
    // 6. Version 4 gives 3 + 1 + 3 = 7 columns, version 7 gives 10.
    if (v < 8) {
        add(out, "%d,%g,%g", b.boneIndex, b.stiffness, b.damping);
        if (v >= 3) {
            add(out, ",%g", b.gravity);
        }
        if (v >= 5) {
            add(out, ",%g", b.inertia);
        }
        if (v >= 6) {
            add(out, ",%d", b.collide);
        }
        if (v >= 4) {
            add(out, ",%g,%g,%g", b.tip[0], b.tip[1], b.tip[2]);
        }
        if (v == 7) {
            add(out, ",0");
        }
        out += "\n";
        return;
    }
    // From version 8 the index is gone and nine columns are fixed, the last a constant 0. Later
    // versions only add at the end, so version 17 has 9 + 1 + 6 + 1 + 2 + 1 = 20 columns.
    add(out, "%g,%g,%g,%g,%d,%g,%g,%g,0", b.stiffness, b.damping, b.gravity, b.inertia, b.collide, b.tip[0], b.tip[1],
        b.tip[2]);
    if (v >= 10) {
        add(out, ",%g", b.tipRadius);
    }
    if (v >= 11) {
        add(out, ",%g,%g,%g,%g,%g,0", b.pitchMin, b.pitchMax, b.headingMin, b.headingMax, b.groundFriction);
    }
    if (v >= 12) {
        add(out, ",%d", b.limitAngles);
    }
    if (v >= 14) {
        add(out, ",%d,%g", b.collideMidpoints, b.midpointRadius);
    }
    if (v >= 17) {
        add(out, ",%d", b.verlet);
    }
    out += "\n";
}

}  // namespace

std::string buildJugText(const SJugDesc& d)
{
    const int v = d.version;
    std::string out = "Version\n";
    add(out, "%d\n", v);
    add(out, "Bone count\n%d\nBones\n", static_cast<int>(d.bones.size()));
    for (const SJugBoneDesc& bone : d.bones) {
        // Versions 2 to 7 put the word "label" before the name; the others write the name alone.
        out += (v < 2 || v >= 8) ? bone.name + "\n" : std::string("label ") + bone.name + "\n";
        jugRow(out, v, bone);
    }
    // The section and its count are written even when the list is empty, so an empty list gives a
    // count of 0.
    if (v >= 6) {
        add(out, "Collide bones\n%d\n", static_cast<int>(d.collides.size()));
        for (const SJugCollideDesc& c : d.collides) {
            add(out, "\"%s\",%g,%g, %g,%g,%g, %g,%g,%g, %g\n", c.name.c_str(), c.radiusX, c.radiusY, c.offset[0],
                c.offset[1], c.offset[2], c.pitch, c.bank, c.heading, c.lengthOverride);
        }
    }
    if (v >= 9) {
        add(out, "Links\n%d\n", static_cast<int>(d.links.size()));
        for (const SJugLinkDesc& link : d.links) {
            // Versions 9 to 12 name the two ends of a link by number, later ones by quoted name. A
            // caller must fill the pair that its version uses.
            if (v < 13) {
                add(out, "%d,%d,%g\n", link.simA, link.simB, link.length);
            } else {
                add(out, "\"%s\",\"%s\",%g\n", link.nameA.c_str(), link.nameB.c_str(), link.length);
            }
        }
    }
    if (v >= 15) {
        out += "Unused\n0\n";
    }
    if (v >= 16) {
        add(out, "Link scale\n%g\n", d.linkScale);
    }
    return out;
}

std::string buildSbsText(const SSbsDesc& d)
{
    const int v = d.version;
    std::string out = "Version\n";
    add(out, "%d\nBone count\n%d\nBones\n", v, static_cast<int>(d.bones.size()));
    for (const SSbsBoneDesc& b : d.bones) {
        out += b.name + "\n";
        // Versions 0 and 1 write one row of 20 columns, with zeros in the places the record has no
        // value for. Centre, mass, joint and shape are not carried.
        if (v < 2) {
            add(out, "0,0,0,0,0,%g,%g,%g,0,0,%g,%g,%g,%g,0,0,0,%g,%g,%g\n", b.tip[0], b.tip[1], b.tip[2], b.limitA[0],
                b.limitA[1], b.limitB[0], b.limitB[1], b.size[0], b.size[1], b.size[2]);
            continue;
        }
        // Versions 2 to 6 also use a single row, which grows from 14 columns in version 2 to 20 in
        // version 6. The third limit pair is left out.
        if (v < 7) {
            add(out, "%g,%g,%g,0,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g", b.tip[0], b.tip[1], b.tip[2], b.limitA[0], b.limitA[1],
                b.limitB[0], b.limitB[1], b.centre[0], b.centre[1], b.centre[2], b.size[0], b.size[1], b.size[2]);
            if (v >= 3) {
                add(out, ",%g", b.massLbs);
            }
            if (v >= 4) {
                add(out, ",%d,%d,0", b.jointKind, b.hingeAxis);
            }
            if (v >= 5) {
                add(out, ",%d", b.shapeKind);
            }
            if (v >= 6) {
                out += ",0";
            }
            out += "\n";
            continue;
        }
        // From version 7 each group of values has its own label line. Version 7 alone has a third
        // joint value and the "Unused" block after the shape.
        add(out, "Tip\n%g,%g,%g\n", b.tip[0], b.tip[1], b.tip[2]);
        add(out, "Limit A\n%g,%g\nLimit B\n%g,%g\nLimit C\n%g,%g\n", b.limitA[0], b.limitA[1], b.limitB[0], b.limitB[1],
            b.limitC[0], b.limitC[1]);
        add(out, "Centre\n%g,%g,%g\nSize\n%g,%g,%g\n", b.centre[0], b.centre[1], b.centre[2], b.size[0], b.size[1],
            b.size[2]);
        add(out, "Mass\n%g\n", b.massLbs);
        if (v == 7) {
            add(out, "Joint\n%d,%d,0\n", b.jointKind, b.hingeAxis);
        } else {
            add(out, "Joint\n%d,%d\n", b.jointKind, b.hingeAxis);
        }
        add(out, "Shape\n%d\n", b.shapeKind);
        if (v == 7) {
            out += "Unused\n0\n";
        }
        if (v >= 10) {
            add(out, "Kinematic\n%d\n", b.kinematic);
        }
        if (v >= 11) {
            add(out, "Stiff\n%d\n", b.stiff);
        }
        if (v >= 13) {
            add(out, "Kept\n%g,%g\n", b.kept[0], b.kept[1]);
        }
    }
    if (v >= 12) {
        add(out, "Pair count\n%d\nPairs\n", static_cast<int>(d.pairs.size()));
        for (const auto& pair : d.pairs) {
            out += "First\n" + pair.first + "\nSecond\n" + pair.second + "\n";
        }
    }
    return out;
}

std::string buildSkeletalSimChunk(const std::string& text, int headerVersion)
{
    std::string out;
    // Both words go out lowest byte first whatever the host's byte order. A text of 300 bytes
    // (0x12C) gives 2C 01 00 00. The size covers the text only, not these 8 bytes.
    const unsigned values[] = {static_cast<unsigned>(headerVersion), static_cast<unsigned>(text.size())};
    for (unsigned value : values) {
        for (int shift = 0; shift < 32; shift += 8) {
            out += static_cast<char>((value >> shift) & 0xFF);
        }
    }
    return out + text;
}

bool buildSkeletalSimChunkCompressed(const std::string& text, std::string& payload, std::string& error)
{
    // The header version is the default 1 here, and the size inside the packed image is that of
    // the plain text.
    return buildTezPayload(buildSkeletalSimChunk(text), payload, error);
}
