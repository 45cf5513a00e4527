// Basic types of the SWF player kit: reference counting, colours, rectangles, 2D matrices and colour
// transforms. Movie coordinates are twips (20 to a pixel) unless a name says pixels.
#pragma once

#include "sdk/types.h"

namespace gameswf {

class weak_proxy;

// Base of every shared kit object. Objects are created with a count of 0; the first smart_ptr
// takes it to 1 and the last one to let go deletes the object.
class ref_counted {
public:
    ref_counted();
    virtual ~ref_counted();
    ref_counted(const ref_counted&) = delete;
    ref_counted& operator=(const ref_counted&) = delete;

    void add_ref() const;
    void drop_ref() const;
    // Gives back a reference an object took of itself while nobody else held it, leaving it alive (at a
    // count of 0, for the owner that is about to take it).
    void drop_ref_keeping_alive() const;
    int get_ref_count() const { return m_ref_count; }
    // Lets a weak_ptr see when the object dies.
    weak_proxy* get_weak_proxy() const;

private:
    mutable int m_ref_count;
    mutable weak_proxy* m_weak_proxy;
};

// Outlives its object while weak pointers hold it, and says whether the object is still alive.
class weak_proxy {
public:
    weak_proxy() : m_ref_count(0), m_alive(true) {}
    void add_ref() { ++m_ref_count; }
    void drop_ref();
    bool is_alive() const { return m_alive; }
    void notify_object_died() { m_alive = false; }

private:
    int m_ref_count;
    bool m_alive;
};

template <class T>
class smart_ptr {
public:
    smart_ptr() : m_ptr(nullptr) {}
    smart_ptr(T* ptr) : m_ptr(ptr) { add(); }
    smart_ptr(const smart_ptr& other) : m_ptr(other.m_ptr) { add(); }
    ~smart_ptr() { drop(); }

    smart_ptr& operator=(const smart_ptr& other) { return *this = other.m_ptr; }
    smart_ptr& operator=(T* ptr)
    {
        if (ptr != m_ptr) {
            T* old = m_ptr;
            m_ptr = ptr;
            add();
            if (old != nullptr) {
                old->drop_ref();
            }
        }
        return *this;
    }

    T* get_ptr() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    operator T*() const { return m_ptr; }

private:
    void add()
    {
        if (m_ptr != nullptr) {
            m_ptr->add_ref();
        }
    }
    void drop()
    {
        if (m_ptr != nullptr) {
            m_ptr->drop_ref();
        }
    }

    T* m_ptr;
};

// Does not keep its object alive; reads null once the object is gone.
template <class T>
class weak_ptr {
public:
    weak_ptr() : m_ptr(nullptr) {}
    weak_ptr(T* ptr) { *this = ptr; }
    weak_ptr& operator=(T* ptr)
    {
        m_ptr = ptr;
        m_proxy = ptr != nullptr ? ptr->get_weak_proxy() : nullptr;
        return *this;
    }
    T* get_ptr() const { return m_proxy != nullptr && m_proxy->is_alive() ? m_ptr : nullptr; }

private:
    smart_ptr<weak_proxy> m_proxy;
    T* m_ptr;
};

struct rgba {
    u8 m_r, m_g, m_b, m_a;
    rgba() : m_r(255), m_g(255), m_b(255), m_a(255) {}
    rgba(u8 r, u8 g, u8 b, u8 a) : m_r(r), m_g(g), m_b(b), m_a(a) {}
};

struct point {
    float m_x, m_y;
    point() : m_x(0), m_y(0) {}
    point(float x, float y) : m_x(x), m_y(y) {}
};

struct rect {
    float m_x_min, m_x_max, m_y_min, m_y_max;
    rect() : m_x_min(0), m_x_max(0), m_y_min(0), m_y_max(0) {}
    rect(float x_min, float x_max, float y_min, float y_max)
        : m_x_min(x_min), m_x_max(x_max), m_y_min(y_min), m_y_max(y_max)
    {
    }
    bool point_test(float x, float y) const { return x >= m_x_min && x <= m_x_max && y >= m_y_min && y <= m_y_max; }
    float width() const { return m_x_max - m_x_min; }
    float height() const { return m_y_max - m_y_min; }
};

// x' = m_[0][0] x + m_[0][1] y + m_[0][2];  y' = m_[1][0] x + m_[1][1] y + m_[1][2].
struct matrix {
    float m_[2][3];

    matrix() { set_identity(); }
    void set_identity();
    // this = this * m: m applies first.
    void concatenate(const matrix& m);
    void concatenate_translation(float tx, float ty);
    void concatenate_scale(float sx, float sy);
    void set_inverse(const matrix& m);
    void transform(point* result, const point& p) const;
    // The bounding box of the transformed corners.
    void transform(rect* result, const rect& r) const;
    float get_x_scale() const;
    float get_y_scale() const;
};

// Per channel r, g, b, a: a multiplier (1 leaves it) and an add term in colour units (0 to 255).
struct cxform {
    float m_[4][2];

    cxform() { set_identity(); }
    void set_identity();
    // this = this * c: c applies first.
    void concatenate(const cxform& c);
    rgba transform(const rgba& in) const;
};

}  // namespace gameswf
