/*
 * Ends the lives of counted objects and does the arithmetic that places and tints what a movie
 * shows. The drop that uses up the count deletes the object, whose destructor tells the weak
 * proxy, so weak pointers read null afterwards. Matrices and colour transforms compose in place,
 * then apply to points, boxes or colours. The counts are plain integers without locking.
 */
#include "kits/swf/gameswf_types.h"

#include <cmath>

namespace gameswf {

ref_counted::ref_counted() : m_ref_count(0), m_weak_proxy(nullptr) {}

ref_counted::~ref_counted()
{
    // The object still holds its own reference here, so the proxy exists while it is told; the
    // drop may then delete it.
    if (m_weak_proxy != nullptr) {
        m_weak_proxy->notify_object_died();
        m_weak_proxy->drop_ref();
    }
}

void ref_counted::add_ref() const
{
    ++m_ref_count;
}

void ref_counted::drop_ref() const
{
    // An object nobody ever held goes from 0 to -1 and is deleted too, hence the test for 0 or
    // less.
    if (--m_ref_count <= 0) {
        delete this;
    }
}

void ref_counted::drop_ref_keeping_alive() const
{
    --m_ref_count;
}

weak_proxy* ref_counted::get_weak_proxy() const
{
    if (m_weak_proxy == nullptr) {
        m_weak_proxy = new weak_proxy;
        m_weak_proxy->add_ref();
    }
    return m_weak_proxy;
}

void weak_proxy::drop_ref()
{
    if (--m_ref_count <= 0) {
        delete this;
    }
}

void matrix::set_identity()
{
    m_[0][0] = 1, m_[0][1] = 0, m_[0][2] = 0;
    m_[1][0] = 0, m_[1][1] = 1, m_[1][2] = 0;
}

void matrix::concatenate(const matrix& m)
{
    // Built aside because each product needs the old elements, and m may be this matrix.
    matrix t;
    t.m_[0][0] = m_[0][0] * m.m_[0][0] + m_[0][1] * m.m_[1][0];
    t.m_[1][0] = m_[1][0] * m.m_[0][0] + m_[1][1] * m.m_[1][0];
    t.m_[0][1] = m_[0][0] * m.m_[0][1] + m_[0][1] * m.m_[1][1];
    t.m_[1][1] = m_[1][0] * m.m_[0][1] + m_[1][1] * m.m_[1][1];
    t.m_[0][2] = m_[0][0] * m.m_[0][2] + m_[0][1] * m.m_[1][2] + m_[0][2];
    t.m_[1][2] = m_[1][0] * m.m_[0][2] + m_[1][1] * m.m_[1][2] + m_[1][2];
    *this = t;
}

void matrix::concatenate_translation(float tx, float ty)
{
    // The offset passes through the present scale: at a scale of 2, a tx of 10 moves the result by
    // 20.
    m_[0][2] += m_[0][0] * tx + m_[0][1] * ty;
    m_[1][2] += m_[1][0] * tx + m_[1][1] * ty;
}

void matrix::concatenate_scale(float sx, float sy)
{
    m_[0][0] *= sx, m_[1][0] *= sx;
    m_[0][1] *= sy, m_[1][1] *= sy;
}

void matrix::set_inverse(const matrix& m)
{
    const float det = m.m_[0][0] * m.m_[1][1] - m.m_[0][1] * m.m_[1][0];
    if (det == 0.0f || !std::isfinite(det)) {
        // A flattened matrix maps everything to its translation; undo only that.
        set_identity();
        m_[0][2] = -m.m_[0][2];
        m_[1][2] = -m.m_[1][2];
        return;
    }
    const float inv = 1.0f / det;
    matrix t;
    t.m_[0][0] = m.m_[1][1] * inv;
    t.m_[1][1] = m.m_[0][0] * inv;
    t.m_[0][1] = -m.m_[0][1] * inv;
    t.m_[1][0] = -m.m_[1][0] * inv;
    // A scale of 2 with an offset of 10 inverts to 0.5 and -5: 3 maps to 16, and 16 back to 3.
    t.m_[0][2] = -(t.m_[0][0] * m.m_[0][2] + t.m_[0][1] * m.m_[1][2]);
    t.m_[1][2] = -(t.m_[1][0] * m.m_[0][2] + t.m_[1][1] * m.m_[1][2]);
    *this = t;
}

void matrix::transform(point* result, const point& p) const
{
    // Both are computed before either is stored, so result may be p itself.
    const float x = m_[0][0] * p.m_x + m_[0][1] * p.m_y + m_[0][2];
    const float y = m_[1][0] * p.m_x + m_[1][1] * p.m_y + m_[1][2];
    result->m_x = x;
    result->m_y = y;
}

void matrix::transform(rect* result, const rect& r) const
{
    const point corners[4] = {point(r.m_x_min, r.m_y_min), point(r.m_x_max, r.m_y_min), point(r.m_x_min, r.m_y_max),
                              point(r.m_x_max, r.m_y_max)};
    rect out;
    for (int i = 0; i < 4; ++i) {
        point p;
        transform(&p, corners[i]);
        if (i == 0) {
            // Starting from the default box would pull the origin into the result.
            out = rect(p.m_x, p.m_x, p.m_y, p.m_y);
            continue;
        }
        out.m_x_min = fminf(out.m_x_min, p.m_x);
        out.m_x_max = fmaxf(out.m_x_max, p.m_x);
        out.m_y_min = fminf(out.m_y_min, p.m_y);
        out.m_y_max = fmaxf(out.m_y_max, p.m_y);
    }
    *result = out;
}

float matrix::get_x_scale() const
{
    return sqrtf(m_[0][0] * m_[0][0] + m_[1][0] * m_[1][0]);
}

float matrix::get_y_scale() const
{
    return sqrtf(m_[0][1] * m_[0][1] + m_[1][1] * m_[1][1]);
}

void cxform::set_identity()
{
    for (int i = 0; i < 4; ++i) {
        m_[i][0] = 1;
        m_[i][1] = 0;
    }
}

void cxform::concatenate(const cxform& c)
{
    for (int i = 0; i < 4; ++i) {
        // The add term must come first, while the old multiplier stands: 0.5 and 10 with c's 1 and
        // 20 give 0.5 and 20.
        m_[i][1] += m_[i][0] * c.m_[i][1];
        m_[i][0] *= c.m_[i][0];
    }
}

rgba cxform::transform(const rgba& in) const
{
    const u8 channels[4] = {in.m_r, in.m_g, in.m_b, in.m_a};
    u8 out[4];
    for (int i = 0; i < 4; ++i) {
        const float value = channels[i] * m_[i][0] + m_[i][1];
        out[i] = static_cast<u8>(value <= 0 ? 0 : value >= 255 ? 255 : value);
    }
    return rgba(out[0], out[1], out[2], out[3]);
}

}  // namespace gameswf
