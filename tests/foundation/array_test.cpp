/*
 * Checks the growable array, the fixed-size array and the object pools by counting live elements.
 * Most tests run on a fixture that zeroes a shared counter of STracked objects and expects zero
 * again once the test's local containers are gone, so a lost or doubled destructor call shows even
 * where the contents look right. Small helpers fill a container and copy its values into a
 * std::vector for comparison with a literal list. Misuse that stops the program is run in a child
 * process by EXPECT_EXIT, so the containers in the test keep their state.
 */
#include "foundation/containers/array.h"
#include "foundation/containers/heap.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts live objects, so construction and destruction by the containers can be checked.
struct STracked {
    static int live;
    int value;

    // The value -1 marks a default-constructed element, which tells it from the values 0 and up
    // that fill() stores.
    STracked() : value(-1) { ++live; }
    explicit STracked(int v) : value(v) { ++live; }
    STracked(const STracked& other) : value(other.value) { ++live; }
    STracked& operator=(const STracked& other) = default;
    ~STracked() { --live; }
};
int STracked::live = 0;

class ArrayTest : public testing::Test {
protected:
    void SetUp() override { STracked::live = 0; }
    // Runs after the test body has returned, so its local containers are already destroyed. A
    // positive count means a leak, a negative one a second destruction.
    void TearDown() override { EXPECT_EQ(STracked::live, 0) << "objects leaked or destroyed twice"; }
};

// Gives an element of a chosen size, because the spare room the growth tests expect depends on
// bytes as well as on the element count.
template <int Bytes>
struct SBlob {
    u8 bytes[Bytes];
};

std::vector<int> valuesOf(const Array<STracked>& array)
{
    std::vector<int> values;
    for (const STracked& item : array) {
        values.push_back(item.value);
    }
    return values;
}

// The temporary dies at the end of each add, so the live count rises by one per element, not two.
void fill(Array<STracked>& array, int count)
{
    for (int i = 0; i < count; ++i) {
        array.add(STracked(i));
    }
}

// ---------------------------------------------------------------------------------------------
// Growth

// Capacity after one more add, starting from an array sized exactly to `filled` by n().
template <typename T>
int capacityAfterAddingTo(int filled)
{
    // On a fresh array n() allocates exactly what is asked for. The array is therefore full, and
    // the single add has to grow it.
    Array<T> array;
    array.n(filled);
    EXPECT_EQ(array.getCapacity(), filled);
    array.add(T());
    return array.getCapacity();
}

TEST_F(ArrayTest, GrowthReservesAThirdWithinSizeBounds)
{
    // The expected capacities fit needed + reserve + 1, where the reserve is a third of the needed
    // count, held between 256 bytes and 4 MB of elements. First 4-byte add: 1 + 64 + 1 = 66. Past
    // 400: 401 + 133 + 1 = 535. First 20-byte add: 1 + 12 + 1 = 14.
    const struct {
        const char* what;
        int (*grow)(int);
        int filled;
        int capacity;
    } cases[] = {
        {"4-byte, first add", capacityAfterAddingTo<u32>, 0, 66},
        {"4-byte, 67th add", capacityAfterAddingTo<u32>, 66, 132},
        {"4-byte, past 400", capacityAfterAddingTo<u32>, 400, 535},
        {"8-byte, first add", capacityAfterAddingTo<u64>, 0, 34},
        {"20-byte, first add", capacityAfterAddingTo<SBlob<20>>, 0, 14},
        {"20-byte, past 300", capacityAfterAddingTo<SBlob<20>>, 300, 301 + 101},
        {"256-byte, first add", capacityAfterAddingTo<SBlob<256>>, 0, 3},
        // A third of 12,301 would be 4,101: more than 4 MB of 1 KB elements, so 4,097.
        {"1 KB, past 12,300", capacityAfterAddingTo<SBlob<1024>>, 12300, 12301 + 4097},
        {"1 KB, past 12,000", capacityAfterAddingTo<SBlob<1024>>, 12000, 12001 + 4001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.grow(c.filled), c.capacity) << c.what;
    }
}

TEST_F(ArrayTest, CapacitySequenceOfRepeatedAdds)
{
    Array<u32> array;
    std::vector<int> capacities;
    for (u32 i = 0; i < 600; ++i) {
        EXPECT_EQ(array.add(i), static_cast<int>(i));
        // Records a capacity just when it changes, so the list holds one number per reallocation.
        if (capacities.empty() || capacities.back() != array.getCapacity()) {
            capacities.push_back(array.getCapacity());
        }
    }
    // Up to 198 the byte minimum decides the reserve: 67 + 65 = 132 and 133 + 65 = 198. From then
    // on the third is larger: 199 + 67 = 266, then 267 + 90 = 357.
    EXPECT_EQ(capacities, (std::vector<int>{66, 132, 198, 266, 357, 478, 639}));
    EXPECT_EQ(array.getMemoryUsage(), 639 * 4);
    for (u32 i = 0; i < 600; ++i) {
        ASSERT_EQ(array[static_cast<int>(i)], i);
    }
}

TEST_F(ArrayTest, MaximumClampsCapacityAndStopsGrowth)
{
    // The third argument is the maximum. The first add would otherwise reserve 66 elements, so a
    // capacity of 10 shows the clamp.
    Array<int> array(0, 0, 10);
    for (int i = 0; i < 10; ++i) {
        array.add(i);
    }
    EXPECT_EQ(array.getCapacity(), 10);
    EXPECT_EXIT(array.add(10), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Attempt to grow array beyond max allowed allocation size of 10");
    // The failed add above ended only its child process, so this array still holds ten elements.
    // Setting the count past the maximum must stop in the same way as adding.
    EXPECT_EXIT(array.n(11), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Attempt to grow array beyond max allowed allocation size of 10");
}

TEST_F(ArrayTest, ConstructorClampsIntoMinimumAndMaximum)
{
    const Array<int> small(2, 8, 100);
    EXPECT_EQ(small.getCapacity(), 8);
    const Array<int> large(500, 0, 128);
    EXPECT_EQ(large.getCapacity(), 128);
    // With no minimum and nothing asked for, no storage is allocated at all, hence the null data
    // pointer.
    const Array<int> none(0, 0, 128);
    EXPECT_EQ(none.getCapacity(), 0);
    EXPECT_EQ(none.getData(), nullptr);
}

TEST_F(ArrayTest, EmptyKeepsTheMinimum)
{
    // The second argument is the minimum capacity: emptying shrinks this array back to 16 elements
    // of storage, while the one without a minimum gives its storage up.
    Array<STracked> kept(0, 16, 1000);
    Array<STracked> freed;
    fill(kept, 40);
    fill(freed, 40);
    kept.empty();
    freed.empty();
    EXPECT_EQ(kept.n(), 0);
    EXPECT_EQ(kept.getCapacity(), 16);
    EXPECT_NE(kept.getData(), nullptr);
    EXPECT_EQ(freed.getCapacity(), 0);
    EXPECT_EQ(freed.getData(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Element handling

TEST_F(ArrayTest, RemoveRanges)
{
    // In the first row the count of 5 covers the whole array, so elements 0 and 1 go too, although
    // the index is 2.
    const struct {
        int index;
        int count;
        std::vector<int> left;
    } cases[] = {
        {2, 5, {}},             // at least the whole count empties the array
        {1, 2, {0, 3, 4}},
        {4, 1, {0, 1, 2, 3}},
        {0, 4, {4}},
        {3, 4, {0, 1, 2}},      // runs past the end: stops at it
        {5, 1, {0, 1, 2, 3, 4}}, // starts at the end: nothing
        {1, 0, {0, 1, 2, 3, 4}},
        {1, -3, {0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "remove(" << c.index << ", " << c.count << ")");
        Array<STracked> array;
        fill(array, 5);
        array.remove(c.index, c.count);
        EXPECT_EQ(valuesOf(array), c.left);
        // The removed elements must be destroyed and the ones moved down must not be counted
        // twice, so the live count equals what is left.
        EXPECT_EQ(STracked::live, static_cast<int>(c.left.size()));
    }
}

TEST_F(ArrayTest, SettingTheCountConstructsAndDestroys)
{
    Array<STracked> array;
    array.n(400);
    EXPECT_EQ(array.getCapacity(), 400);
    EXPECT_EQ(STracked::live, 400);
    array[7].value = 7;
    // Unlike empty(), a count of zero destroys the elements but keeps the storage, so the next
    // n(3) constructs without allocating.
    array.n(0);
    EXPECT_EQ(STracked::live, 0);
    EXPECT_EQ(array.getCapacity(), 400);
    array.n(3);
    EXPECT_EQ(valuesOf(array), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(array.getCapacity(), 400);
    // One past the capacity goes through the growth rule instead of an exact allocation: 401 + 133
    // + 1 = 535.
    array.n(401);
    EXPECT_EQ(array.getCapacity(), 401 + 134);
    EXPECT_EQ(STracked::live, 401);
}

TEST_F(ArrayTest, InsertMovesTheTail)
{
    // Traced: 0 1 2 becomes 10 0 1 2, then 10 0 11 1 2, and inserting at n() appends 12.
    Array<STracked> array;
    fill(array, 3);
    array.insert(0, STracked(10));
    array.insert(2, STracked(11));
    array.insert(array.n(), STracked(12));
    EXPECT_EQ(valuesOf(array), (std::vector<int>{10, 0, 11, 1, 2, 12}));
    STracked& fresh = array.add();
    EXPECT_EQ(fresh.value, -1);
    EXPECT_EQ(STracked::live, 7);
}

TEST_F(ArrayTest, ElementsOfTheArrayItselfSurviveGrowth)
{
    // Filled to exactly its capacity, so the next add or insert moves the storage.
    Array<STracked> array;
    array.n(4);
    for (int i = 0; i < 4; ++i) {
        array[i].value = i;
    }
    // The argument refers into the storage that this add replaces, so its value has to outlive the
    // move.
    array.add(array[1]);
    EXPECT_EQ(valuesOf(array), (std::vector<int>{0, 1, 2, 3, 1}));

    Array<STracked> other;
    other.n(4);
    for (int i = 0; i < 4; ++i) {
        other[i].value = i;
    }
    // The source lies behind the insertion point, so it is displaced both by the growth and by the
    // shift: 0 1 2 3 becomes 0 3 1 2 3. The next insert copies element 0 to index 3.
    other.insert(1, other[3]);
    other.insert(3, other[0]);
    EXPECT_EQ(valuesOf(other), (std::vector<int>{0, 3, 1, 0, 2, 3}));
}

TEST_F(ArrayTest, AssignmentAndCopyAreDeep)
{
    Array<STracked> source;
    fill(source, 5);
    Array<STracked> target;
    fill(target, 9);
    target = source;
    EXPECT_EQ(valuesOf(target), valuesOf(source));
    target[0].value = 99;
    EXPECT_EQ(source[0].value, 0);
    const Array<STracked> copy(source);
    EXPECT_EQ(valuesOf(copy), valuesOf(source));
    target = target;
    EXPECT_EQ(target.n(), 5);
    // Five elements each in source, target and copy. The target's former nine are destroyed, and
    // assigning it to itself changes nothing.
    EXPECT_EQ(STracked::live, 15);
}

int compareDescending(const void* a, const void* b)
{
    // A positive result puts b first: comparing 3 with 9 gives 6, so 9 comes before 3. The
    // difference has to fit an int.
    return *static_cast<const int*>(b) - *static_cast<const int*>(a);
}

TEST_F(ArrayTest, SortUsesTheCallersOrder)
{
    Array<int> array;
    for (int value : {3, 9, 1, 7}) {
        array.add(value);
    }
    array.sort(compareDescending);
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int>{9, 7, 3, 1}));
}

// ---------------------------------------------------------------------------------------------
// StaticArray

TEST_F(ArrayTest, StaticArrayRefusesWhenFull)
{
    // Both elements are constructed with the array and live as long as it does. Adding assigns to
    // them, and lowering the count destroys nothing, so the live count stays at 2.
    StaticArray<STracked, 2> array;
    EXPECT_EQ(STracked::live, 2);
    EXPECT_EQ(array.add(STracked(5)), 0);
    EXPECT_EQ(array.add(STracked(6)), 1);
    // A full array answers -1 and keeps its contents, where the growable one would stop the
    // program at its maximum.
    EXPECT_EQ(array.add(STracked(7)), -1);
    EXPECT_EQ(array.n(), 2);
    EXPECT_EQ(array[1].value, 6);
    array.n(0);
    EXPECT_EQ(STracked::live, 2);
    EXPECT_EQ(array.add(STracked(8)), 0);
}

TEST(StaticArrayDeathTest, IndexAndCountAreChecked)
{
    StaticArray<int, 2> array;
    EXPECT_EXIT(array[2] = 1, testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "StaticArray - index 2 out of range");
    EXPECT_EXIT(array[-1] = 1, testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "StaticArray - index -1 out of range");
    EXPECT_EXIT(array.n(3), testing::ExitedWithCode(sdk::os::kFatalExitCode), "StaticArray::n - invalid count 3");
}

// ---------------------------------------------------------------------------------------------
// Pools

std::vector<int> inUse(const Heap<STracked>& pool)
{
    // Follows the links from the head until null, so the order is that of the pool's list and not
    // of the nodes in memory.
    std::vector<int> values;
    for (STracked* object = pool.getFirst(); object != nullptr; object = Heap<STracked>::getNext(object)) {
        values.push_back(object->value);
    }
    return values;
}

TEST_F(ArrayTest, OneNodePoolGivesOneObjectAtATime)
{
    StaticHeap<STracked, 1> pool;
    EXPECT_EQ(pool.maxSize(), 1);
    // The pool's nodes are raw storage: an object is constructed by add() and destroyed by
    // remove().
    EXPECT_EQ(STracked::live, 0);
    STracked* object = pool.add();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->value, -1);
    EXPECT_EQ(pool.add(), nullptr);
    EXPECT_EQ(pool.remove(object), nullptr);
    EXPECT_EQ(STracked::live, 0);
    EXPECT_NE(pool.add(), nullptr);
    EXPECT_EQ(STracked::live, 1);
}

TEST_F(ArrayTest, PoolListsNewestFirstAndRemovesWhileWalking)
{
    StaticHeap<STracked, 4> pool;
    for (int i = 0; i < 4; ++i) {
        pool.add()->value = i;
    }
    EXPECT_EQ(pool.add(), nullptr);
    EXPECT_EQ(inUse(pool), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(pool.getLast()->value, 0);

    // Remove the odd ones while walking from the head.
    STracked* object = pool.getFirst();
    while (object != nullptr) {
        // remove() hands back the object after the removed one, because a removed object can't be
        // asked for its successor. Here 3 goes and returns 2, 2 is stepped over to 1, 1 goes and
        // returns 0.
        object = object->value % 2 != 0 ? pool.remove(object) : Heap<STracked>::getNext(object);
    }
    EXPECT_EQ(inUse(pool), (std::vector<int>{2, 0}));
    EXPECT_EQ(pool.getLast()->value, 0);

    // Removing the tail moves the tail back.
    pool.remove(pool.getLast());
    EXPECT_EQ(pool.getLast()->value, 2);
    pool.add()->value = 7;
    EXPECT_EQ(inUse(pool), (std::vector<int>{7, 2}));
    EXPECT_EQ(STracked::live, 2);

    pool.empty();
    EXPECT_EQ(pool.getFirst(), nullptr);
    EXPECT_EQ(pool.getLast(), nullptr);
    EXPECT_EQ(STracked::live, 0);
    // Four successful adds show that empty() returned every node. The objects are left in use, so
    // the pool's destructor has to bring the count back to zero.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(pool.add(), nullptr);
    }
}

TEST_F(ArrayTest, PoolDestructionDestroysObjectsInUse)
{
    {
        // The inner scope ends the pool's life before the last check, with three objects still in
        // use.
        StaticHeap<STracked, 8> pool;
        pool.add();
        pool.add();
        pool.add();
        EXPECT_EQ(STracked::live, 3);
    }
    EXPECT_EQ(STracked::live, 0);
}

}  // namespace
