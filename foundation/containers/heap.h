// Object pools. A Heap hands out objects and keeps the ones in use in a doubly linked list, newest
// first; StaticHeap is a pool over N nodes stored inline, so it never allocates. ("Heap" here is a
// pool of objects, not a priority heap.)
#pragma once

#include "sdk/types.h"

#include <new>

template <typename T>
struct HeapNode {
    // The object exists only while the node is in use.
    alignas(T) u8 object[sizeof(T)];
    HeapNode* prev;
    HeapNode* next;

    T* get() { return reinterpret_cast<T*>(object); }
};

template <typename T>
class Heap {
public:
    // A free node's prev holds this marker; its next links the free list.
    static HeapNode<T>* freeMarker() { return reinterpret_cast<HeapNode<T>*>(static_cast<uintptr_t>(0xF0F0F0F0u)); }

    Heap() : freeList(nullptr), head(nullptr), tail(nullptr) {}
    // The pool behind the nodes is gone by the time this runs: a derived pool empties itself in its
    // own destructor.
    virtual ~Heap() {}

    virtual int maxSize() const = 0;
    virtual HeapNode<T>* _add() = 0;
    virtual void _remove(HeapNode<T>* node) = 0;

    // A new default-constructed object, or null when the pool is full.
    T* add()
    {
        HeapNode<T>* node = _add();
        if (node == nullptr) {
            return nullptr;
        }
        return new (node->object) T;
    }

    // Returns the object that followed, so a walk can remove as it goes.
    T* remove(T* object)
    {
        HeapNode<T>* node = nodeOf(object);
        object->~T();
        HeapNode<T>* following = node->next;
        _remove(node);
        return following != nullptr ? following->get() : nullptr;
    }

    void empty()
    {
        while (head != nullptr) {
            HeapNode<T>* node = head;
            node->get()->~T();
            _remove(node);
        }
        tail = nullptr;
    }

    bool isFull() const { return freeList == nullptr; }

    // The in-use list, newest first.
    T* getFirst() const { return head != nullptr ? head->get() : nullptr; }
    T* getLast() const { return tail != nullptr ? tail->get() : nullptr; }
    static T* getNext(T* object)
    {
        HeapNode<T>* following = nodeOf(object)->next;
        return following != nullptr ? following->get() : nullptr;
    }
    // The next newer object, walking from getLast.
    static T* getPrevious(T* object)
    {
        HeapNode<T>* preceding = nodeOf(object)->prev;
        return preceding != nullptr ? preceding->get() : nullptr;
    }

protected:
    static HeapNode<T>* nodeOf(T* object) { return reinterpret_cast<HeapNode<T>*>(reinterpret_cast<u8*>(object)); }

    HeapNode<T>* freeList;
    HeapNode<T>* head;
    HeapNode<T>* tail;

private:
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
};

template <typename T, int N>
class StaticHeap : public Heap<T> {
    static_assert(N > 0, "a pool needs nodes");

public:
    StaticHeap()
    {
        for (int i = 0; i < N; ++i) {
            nodes[i].prev = Heap<T>::freeMarker();
            nodes[i].next = i + 1 < N ? &nodes[i + 1] : nullptr;
        }
        this->freeList = &nodes[0];
    }

    ~StaticHeap() override { this->empty(); }

    int maxSize() const override { return N; }

    HeapNode<T>* _add() override
    {
        HeapNode<T>* node = this->freeList;
        if (node == nullptr) {
            return nullptr;
        }
        this->freeList = node->next;
        node->next = this->head;
        node->prev = nullptr;
        if (this->head != nullptr) {
            this->head->prev = node;
        } else {
            this->tail = node;
        }
        this->head = node;
        return node;
    }

    void _remove(HeapNode<T>* node) override
    {
        if (node == this->head) {
            this->head = node->next;
            if (this->head != nullptr) {
                this->head->prev = nullptr;
            }
        } else {
            node->prev->next = node->next;
            if (node->next != nullptr) {
                node->next->prev = node->prev;
            }
        }
        if (node == this->tail) {
            this->tail = node->prev;
        }
        node->prev = Heap<T>::freeMarker();
        node->next = this->freeList;
        this->freeList = node;
    }

    // The object's node position in the pool, fixed while the object lives.
    int indexOf(const T* object) const
    {
        return static_cast<int>(reinterpret_cast<const HeapNode<T>*>(object) - nodes);
    }
    // The object of the node at that position while the node is in use; null for a free node or a
    // position outside the pool.
    T* getInUse(int index)
    {
        if (index < 0 || index >= N || nodes[index].prev == Heap<T>::freeMarker()) {
            return nullptr;
        }
        return nodes[index].get();
    }

private:
    HeapNode<T> nodes[N];
};
