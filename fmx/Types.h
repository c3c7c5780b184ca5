// Geometry value types and the anchoring rule.
#pragma once

#include <bitset>
#include <functional>
#include <initializer_list>
#include <utility>

struct TPointF {
    float X = 0, Y = 0;
    friend bool operator==(const TPointF&, const TPointF&) = default;
};

struct TSizeF {
    float Width = 0, Height = 0;
    friend bool operator==(const TSizeF&, const TSizeF&) = default;
};

struct TRectF {
    float Left = 0, Top = 0, Width = 0, Height = 0;
    friend bool operator==(const TRectF&, const TRectF&) = default;
};

enum TAnchorKind { akLeft, akTop, akRight, akBottom };

class TAnchors {
public:
    TAnchors() = default;
    TAnchors(std::initializer_list<TAnchorKind> kinds) { for (auto k : kinds) bits_.set(k); }
    bool Contains(TAnchorKind k) const { return bits_.test(k); }
    TAnchors& operator<<(TAnchorKind k) { bits_.set(k); return *this; }
    friend bool operator==(const TAnchors&, const TAnchors&) = default;

private:
    std::bitset<4> bits_;
};

// Where a control placed at Placed inside a parent of size PlacedIn goes when the parent
// becomes Now: it keeps its distance to each anchored edge, and stretches when anchored to
// two opposite edges. An axis with neither edge anchored keeps its position.
TRectF ArrangeAnchored(const TRectF& Placed, const TSizeF& PlacedIn, const TSizeF& Now, const TAnchors& Anchors);

// A property: reads and writes go through the owner's getter and setter.
template <class T>
class TProperty {
public:
    TProperty(std::function<T()> get, std::function<void(const T&)> set)
        : get_(std::move(get)), set_(std::move(set)) {}
    TProperty(const TProperty&) = delete;
    TProperty& operator=(const TProperty& o) { set_(o.Get()); return *this; }
    TProperty& operator=(const T& v) { set_(v); return *this; }
    operator T() const { return get_(); }  // NOLINT: reads like a field
    T Get() const { return get_(); }

private:
    std::function<T()> get_;
    std::function<void(const T&)> set_;
};
