// The colour profiles the desktop publishes for its screens, which the viewer draws through.
#pragma once

#include <QByteArray>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class QScreen;

// Where the screens' profiles come from. The desktop's own, on X11, reads the root window's
// _ICC_PROFILE properties (as the "ICC Profiles in X" convention has them: _ICC_PROFILE for the
// first Xinerama screen, _ICC_PROFILE_1, _ICC_PROFILE_2 ... for the others) and follows their
// changes; on other platforms there is none. Another may be put in its place.
class TDisplayProfileSource {
public:
    virtual ~TDisplayProfileSource() = default;
    // The ICC profile published for Screen: empty when there is none.
    virtual QByteArray Profile(const QScreen* Screen) = 0;
};

// The profile published for Screen, from the current source (GUI thread).
QByteArray DisplayProfile(const QScreen* Screen);
// Puts Source in the desktop's place (null: the desktop's again) and tells every watcher.
void SetDisplayProfileSource(std::unique_ptr<TDisplayProfileSource> Source);
// Tells every watcher that a screen's profile may have changed.
void DisplayProfilesChanged();

// Calls Changed, on the GUI thread, whenever a screen's profile may have changed, for as long as
// it lives.
class TDisplayProfileWatch {
public:
    explicit TDisplayProfileWatch(std::function<void()> Changed);
    ~TDisplayProfileWatch();
    TDisplayProfileWatch(const TDisplayProfileWatch&) = delete;
    TDisplayProfileWatch& operator=(const TDisplayProfileWatch&) = delete;

private:
    friend void DisplayProfilesChanged();
    std::function<void()> changed_;
};

// Which of the desktop's Xinerama screens (Heads, in the desktop's order, in device pixels) a
// screen at Screen (its native geometry) is: the one at the same place, else the one that holds
// its middle, else the first (0).
int HeadIndex(const std::vector<QRect>& Heads, const QRect& Screen);
// The name of the root window's property that holds the profile of head Index.
QByteArray ProfilePropertyName(int Index);
