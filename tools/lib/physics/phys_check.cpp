/*
 * Parses a built physics file back through the game's own reader and reports the first fault found
 * against the source line that wrote it. Both entry points start afresh from the bytes: one goes
 * on with checks the file alone can answer, the other attaches the models and runs the game's own
 * collision set-up. The index check comes before the steps that follow stored indices, since those
 * do not test them again. Slots run opposite to the order of the source's definitions, so line
 * lookups go through one mapping. Undrawn pieces are gathered as warnings only after the file-only
 * checks pass.
 */
#include "tools/lib/physics/phys_check.h"

#include "entity/physics_file.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/streams/memory_stream.h"
#include "physics/geom.h"
#include "physics/geom_container.h"
#include "physics/kernel_rotation.h"
#include "render/model.h"

#include <cstdio>

namespace {

// Pieces of one object touch where they meet, and the kernel makes every shape a little larger than
// its part; a chunk sunk deeper than this into what it breaks from is pushed out hard in its first step.
constexpr float kMostChunkOverlap = 0.1f;
// What an index the game refuses costs.
const char* const kLevelStops = ", and the game stops loading the level that places the object";

// The built file as the game reads it; false with the reader's reason.
bool readBack(const std::string& bytes, CPhysicsFile& file, std::string& error)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString message;
    if (!file.loadBinary(in, message, static_cast<int>(bytes.size()))) {
        error = "the game's reader refuses the file built: " + std::string(static_cast<const char*>(message));
        return false;
    }
    return true;
}

// The source's definition of a slot: the first definition written fills the last slot.
const SPhysSourceLines::SDefinition* definitionLines(const SPhysSourceLines& lines, const CPhysicsFile& file, int slot)
{
    // With three definitions, slot 0 gives 2, the last one in the source, and slot 2 gives 0, the
    // first.
    const int written = file.definitions.n() - 1 - slot;
    // Either end can be passed: slot 3 of three definitions gives -1, slot -1 gives 3. Null then
    // tells the caller that no source line is known.
    if (written < 0 || written >= static_cast<int>(lines.definitions.size())) {
        return nullptr;
    }
    return &lines.definitions[written];
}

// An index outside the list gives 0, the mark for an item no line wrote, so a message can still be
// built without reading past the end.
int lineOf(const std::vector<int>& lines, int index)
{
    return index >= 0 && index < static_cast<int>(lines.size()) ? lines[index] : 0;
}

// The line that wrote the record at fault.
int faultLine(const SPhysSourceLines& lines, const CPhysicsFile& file, const SPhysicsFileFault& fault)
{
    // A gib fault's owner is a gib set, kept in source order, and not a definition slot. It has to
    // be handled before the owner goes through the reversed slot mapping below.
    if (fault.where == SPhysicsFileFault::eWhere_Gib) {
        return lineOf(lines.gibSets, fault.owner);
    }
    const SPhysSourceLines::SDefinition* const at = definitionLines(lines, file, fault.owner);
    if (at == nullptr) {
        return 0;
    }
    // Here the owner is a slot and the item is an index into one of that definition's lists, which
    // are not reversed as the slots are.
    switch (fault.where) {
    case SPhysicsFileFault::eWhere_Component:
        return lineOf(at->components, fault.item);
    case SPhysicsFileFault::eWhere_LogicalPart:
        return lineOf(at->logicalParts, fault.item);
    case SPhysicsFileFault::eWhere_RenderPart:
        return lineOf(at->renderParts, fault.item);
    case SPhysicsFileFault::eWhere_CollisionPart:
        return lineOf(at->collisionParts, fault.item);
    // A fault of no single part is put on the line that opens the definition.
    default:
        return at->line;
    }
}

// Returns false in every case, so a check can set its message and fail in one return statement.
bool refuse(int line, const std::string& why, std::string& error)
{
    error = "line " + std::to_string(line) + ": " + why;
    return false;
}

bool checkIndices(const CPhysicsFile& file, const SPhysSourceLines& lines, std::string& error)
{
    DynamicString message;
    SPhysicsFileFault fault;
    // The same call gives the reason and the place; the place is read only on failure, to find the
    // line.
    if (!file.checkIndices(message, &fault)) {
        return refuse(faultLine(lines, file, fault),
                      std::string(static_cast<const char*>(message)) + kLevelStops, error);
    }
    return true;
}

// The object's own definition and every definition a component becomes: the ones the game sets up.
std::vector<bool> setUpDefinitions(const CPhysicsFile& file)
{
    std::vector<bool> setUp(file.definitions.n(), false);
    // A file without definitions has no slot 0 to mark.
    if (!setUp.empty()) {
        setUp[0] = true;
    }
    for (const CPhysicsObjectDefinition& definition : file.definitions) {
        for (const CPhysicsObjectComponent& component : definition.components) {
            if (component.chunkDefinition != nullptr) {
                // The chunk pointer points into the file's own definitions array, so its distance
                // from the start is the slot: a pointer to the third element marks slot 2. A
                // definition that is neither slot 0 nor named by a component stays false.
                setUp[component.chunkDefinition - file.definitions.begin()] = true;
            }
        }
    }
    return setUp;
}

bool checkCollisionLines(const CPhysicsFile& file, const SPhysSourceLines& lines, std::string& error)
{
    const std::vector<bool> setUp = setUpDefinitions(file);
    for (int slot = 0; slot < file.definitions.n(); ++slot) {
        const CPhysicsObjectDefinition& definition = file.definitions[slot];
        // Definitions the game never sets up may go without collision parts, so they are passed
        // over.
        if (setUp[slot] && definition.collisionParts.n() == 0) {
            const SPhysSourceLines::SDefinition* const at = definitionLines(lines, file, slot);
            return refuse(at != nullptr ? at->line : 0,
                          std::string(static_cast<const char*>(definition.name)) +
                              " has no collision line, and the game refuses to set up " +
                              (slot == 0 ? "the object" : "a chunk") +
                              " without one (\"doesn't have any geoms\"): give it a collision line",
                          error);
        }
    }
    return true;
}

// The kernel's own shape of a collision part, placed in the object's frame; null for a convex part
// (its mesh is the model's) or a size the kernel refuses (the game says so as it sets the object up).
dxGeom* placedGeom(const SGeomInfo& info)
{
    if (info.shape == SGeomInfo::kShapeConvex) {
        return nullptr;
    }
    char message[kGeomErrorSize];
    dxGeom* const geom = info.createGeom(nullptr, 0, 0, message);
    if (geom == nullptr) {
        return nullptr;
    }
    float rotation[12];
    toKernelRotation(info.rotation, rotation);
    GeomSetRotation(geom, rotation);
    GeomSetPosition(geom, info.offset.x, info.offset.y, info.offset.z);
    // The geom now belongs to the caller, which has to destroy it; overlapDepth does so for both
    // of its geoms.
    return geom;
}

// How deep the two parts lie in one another, as the kernel's colliders measure it; 0 apart.
float overlapDepth(const SGeomInfo& a, const SGeomInfo& b)
{
    dxGeom* const first = placedGeom(a);
    dxGeom* const second = placedGeom(b);
    // This stays 0 when the shapes do not touch and also when either one is missing, so a pair
    // with a convex part passes the depth limit.
    float deepest = 0.0f;
    if (first != nullptr && second != nullptr) {
        ContactGeom contacts[8];
        // The count asked for must not exceed the array's eight entries; the last argument is the
        // distance in bytes from one contact to the next.
        const int count = Collide(first, second, 8, contacts, sizeof(ContactGeom));
        for (int i = 0; i < count; ++i) {
            deepest = contacts[i].depth > deepest ? contacts[i].depth : deepest;
        }
    }
    // One geom can exist while the other is null, so each is released on its own, whether or not
    // they were compared.
    for (dxGeom* geom : {first, second}) {
        if (geom != nullptr) {
            GeomDestroy(geom);
        }
    }
    return deepest;
}

// A chunk is made where the object stands, in the object's frame: its parts must lie where the
// component it replaces lay, not inside the pieces that stay.
bool checkChunkPlaces(const CPhysicsFile& file, const SPhysSourceLines& lines, std::string& error)
{
    for (int slot = 0; slot < file.definitions.n(); ++slot) {
        const CPhysicsObjectDefinition& object = file.definitions[slot];
        const SPhysSourceLines::SDefinition* const objectLines = definitionLines(lines, file, slot);
        for (int c = 0; c < object.components.n(); ++c) {
            const CPhysicsObjectDefinition* const chunk = object.components[c].chunkDefinition;
            if (chunk == nullptr || objectLines == nullptr) {
                continue;
            }
            // The chunk's own slot is worked out from its pointer, because the line to report
            // belongs to the chunk's definition and not to the object's.
            const SPhysSourceLines::SDefinition* const chunkLines =
                definitionLines(lines, file, static_cast<int>(chunk - file.definitions.begin()));
            for (int p = 0; p < object.collisionParts.n(); ++p) {
                const CPhysicsObjectCollisionPart& staying = object.collisionParts[p];
                // The logical part index is used here untested, which holds only because
                // checkIndices has already passed; keep that order in the caller.
                const CPhysicsObjectLogicalPart& logical = object.logicalParts[staying.logicalPartIndex];
                // For component 1, parts of components 0 and 2 are compared. Parts of component 1
                // itself are skipped, as the chunk takes their place, and so are parts that belong
                // to no component.
                if (logical.kind == CPhysicsObjectLogicalPart::kKindNoComponent || logical.componentIndex == c) {
                    continue;
                }
                for (int k = 0; k < chunk->collisionParts.n(); ++k) {
                    // The two shapes are compared as stored, with no transform between them, since
                    // both are given in the object's frame.
                    const float depth = overlapDepth(chunk->collisionParts[k].geomInfo, staying.geomInfo);
                    // A depth equal to the limit still passes: 0.08 is accepted, while 0.35 is
                    // refused and printed as 0.35.
                    if (depth <= kMostChunkOverlap) {
                        continue;
                    }
                    char feet[32];
                    snprintf(feet, sizeof feet, "%.2f", depth);
                    const std::string name = static_cast<const char*>(object.name);
                    const std::string chunkName = static_cast<const char*>(chunk->name);
                    return refuse(lineOf(chunkLines != nullptr ? chunkLines->collisionParts : std::vector<int>(), k),
                                  "this collision part of the chunk " + chunkName + " lies " + feet +
                                      " ft deep inside " + name + "'s collision part on line " +
                                      std::to_string(lineOf(objectLines->collisionParts, p)) + ", which stays when " +
                                      name + "'s component on line " + std::to_string(lineOf(objectLines->components, c)) +
                                      " breaks off as " + chunkName + "; the game makes a chunk where its object "
                                      "stands, so the two burst apart and the blow breaks what stays: place the "
                                      "chunk's parts in the object's frame, where the component's own parts lie",
                                  error);
                }
            }
        }
    }
    return true;
}

// Components, and whole objects, that collide but show nothing.
void warnUndrawn(const CPhysicsFile& file, const SPhysSourceLines& lines, std::vector<std::string>& warnings)
{
    const std::vector<bool> setUp = setUpDefinitions(file);
    // In the order the source gives them.
    for (int slot = file.definitions.n() - 1; slot >= 0; --slot) {
        const CPhysicsObjectDefinition& definition = file.definitions[slot];
        const SPhysSourceLines::SDefinition* const at = definitionLines(lines, file, slot);
        if (!setUp[slot] || at == nullptr) {
            continue;
        }
        const std::string name = static_cast<const char*>(definition.name);
        // One warning covers the whole definition; going on to the next slot avoids repeating it
        // for each component.
        if (definition.renderParts.n() == 0) {
            warnings.push_back("line " + std::to_string(at->line) + ": " + name + " has no render line: " +
                               (slot == 0 ? "the object" : "the chunk") + " collides but is never drawn");
            continue;
        }
        for (int c = 0; c < definition.components.n(); ++c) {
            bool drawn = false;
            for (const CPhysicsObjectRenderPart& part : definition.renderParts) {
                const CPhysicsObjectLogicalPart& logical = definition.logicalParts[part.logicalPartIndex];
                // One render part is enough: a component with logical parts 2 and 3 counts as
                // drawn when a render line names either. The kind is tested first, so a part of no
                // component cannot match through its component index.
                drawn = drawn || (logical.kind != CPhysicsObjectLogicalPart::kKindNoComponent && logical.componentIndex == c);
            }
            if (!drawn) {
                warnings.push_back("line " + std::to_string(lineOf(at->components, c)) + ": " + name +
                                   "'s component has no render line on its logical parts: it collides but is never "
                                   "drawn");
            }
        }
    }
}

// The models of a file, read by the game's model reader for as long as the check needs them.
class CHeldModels {
public:
    // Keeps only a reference, so the file must outlive this object.
    explicit CHeldModels(CPhysicsFile& file) : m_file(file) {}
    ~CHeldModels()
    {
        for (CPhysicsFile::Model& entry : m_file.models) {
            delete entry.model;
            // Cleared so that the file is not left pointing at a deleted model.
            entry.model = nullptr;
        }
    }

    bool read(const SPhysSourceLines& lines, const std::vector<std::string>& models, std::string& error)
    {
        // Bytes and file entries are paired by position, and the shorter list ends the loop.
        for (int i = 0; i < m_file.models.n() && i < static_cast<int>(models.size()); ++i) {
            CModel* const model = new CModel();
            CInStreamMemory in(models[i].data(), static_cast<int>(models[i].size()));
            DynamicString message;
            // Attached before it is read, so that the destructor also frees a model whose reading
            // fails.
            m_file.models[i].model = model;
            if (!model->loadHeader(in, message)) {
                return refuse(lineOf(lines.models, i),
                              "the model " + std::string(static_cast<const char*>(m_file.models[i].name)) +
                                  " does not read: " + static_cast<const char*>(message),
                              error);
            }
        }
        return true;
    }

private:
    // A copy would delete the same models a second time.
    CHeldModels(const CHeldModels&) = delete;
    CHeldModels& operator=(const CHeldModels&) = delete;

    CPhysicsFile& m_file;
};

}  // namespace

bool checkPhysFile(const std::string& bytes, const SPhysSourceLines& lines, std::vector<std::string>& warnings,
                   std::string& error)
{
    CPhysicsFile file;
    // The order matters: each check runs only when those before it passed, and checkChunkPlaces
    // relies on the indices checkIndices has accepted.
    if (!readBack(bytes, file, error) || !checkIndices(file, lines, error) || !checkCollisionLines(file, lines, error) ||
        !checkChunkPlaces(file, lines, error)) {
        return false;
    }
    // This also follows logical part indices, so it must stay behind the checks. A refused file
    // adds no warnings.
    warnUndrawn(file, lines, warnings);
    return true;
}

bool checkPhysModels(const std::string& bytes, const SPhysSourceLines& lines, const std::vector<std::string>& models,
                     std::string& error)
{
    CPhysicsFile file;
    if (!readBack(bytes, file, error)) {
        return false;
    }
    // Declared after the file, so it is destroyed first and releases the models while the file
    // still exists, on every return path.
    CHeldModels held(file);
    // The models go in first, so that the index check runs with them attached, which checkPhysFile
    // cannot offer.
    if (!held.read(lines, models, error) || !checkIndices(file, lines, error)) {
        return false;
    }
    DynamicString message;
    // The set-up call takes this list, but nothing here reads it afterwards.
    CStrList dependencies;
    SPhysicsFileFault fault;
    if (!file.setupCollisionParts(message, dependencies, &fault)) {
        return refuse(faultLine(lines, file, fault),
                      std::string(static_cast<const char*>(message)) + kLevelStops, error);
    }
    return true;
}
