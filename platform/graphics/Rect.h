// Rect.h - the Windows rectangle helpers: plain integer work on RECT and POINT.
#pragma once

#include "platform/Types.h"

#include <algorithm>

inline BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
    *r = RECT{left, top, right, bottom};
    return TRUE;
}
inline BOOL SetRectEmpty(RECT* r) {
    *r = RECT{};
    return TRUE;
}
inline BOOL IsRectEmpty(const RECT* r) {
    return r->right <= r->left || r->bottom <= r->top;
}
inline BOOL CopyRect(RECT* dst, const RECT* src) {
    *dst = *src;
    return TRUE;
}
inline BOOL InflateRect(RECT* r, int dx, int dy) {
    r->left -= dx;
    r->top -= dy;
    r->right += dx;
    r->bottom += dy;
    return TRUE;
}
inline BOOL OffsetRect(RECT* r, int dx, int dy) {
    r->left += dx;
    r->top += dy;
    r->right += dx;
    r->bottom += dy;
    return TRUE;
}
inline BOOL PtInRect(const RECT* r, POINT pt) {
    return pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom;
}
inline BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b) {
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *dst = RECT{};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}
inline BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b) {
    if (IsRectEmpty(a)) {
        *dst = IsRectEmpty(b) ? RECT{} : *b;
    } else if (IsRectEmpty(b)) {
        *dst = *a;
    } else {
        *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top),
                    std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
    }
    return !IsRectEmpty(dst);
}
