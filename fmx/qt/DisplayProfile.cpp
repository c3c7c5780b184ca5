#include "fmx/qt/DisplayProfile.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>
#include <xcb/xinerama.h>

#include <algorithm>
#include <cstdlib>

namespace {

// A profile larger than this is not one a desktop publishes: it is not read.
constexpr std::uint32_t kLargestProfile = 64u << 20;

struct Freer {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using TReply = std::unique_ptr<T, Freer>;

// The desktop's profiles on X11: the root window's properties, read when asked for (a screen's
// profile is asked for again only after a change), and their changes followed through the
// property notices the root window sends.
class TX11Profiles final : public TDisplayProfileSource, public QAbstractNativeEventFilter {
public:
    // The source on Qt's own connection to the X server, or none when Qt is not on X11.
    static std::unique_ptr<TX11Profiles> Open()
    {
        // Not qGuiApp: it casts whatever application there is, and a tool's may be a core one.
        auto* const gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* c = x11 ? x11->connection() : nullptr;
        if (!c || xcb_connection_has_error(c)) return {};
        // The screen $DISPLAY names, as Qt's connection takes it.
        int display = 0, screen = 0;
        if (char* host = nullptr; xcb_parse_display(nullptr, &host, &display, &screen)) std::free(host);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen && it.rem > 1; ++i) xcb_screen_next(&it);
        if (!it.data) return {};
        return std::unique_ptr<TX11Profiles>(new TX11Profiles(c, it.data->root));
    }

    ~TX11Profiles() override = default;

    QByteArray Profile(const QScreen* Screen) override
    {
        const int index = Screen ? HeadIndex(Heads(), NativeGeometry(*Screen)) : 0;
        const xcb_atom_t atom = Atom(index);
        return atom == XCB_ATOM_NONE ? QByteArray() : Read(atom);
    }

    bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override
    {
        if (Type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(Message);
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* p = static_cast<const xcb_property_notify_event_t*>(Message);
        if (p->window == root_ && std::find(atoms_.begin(), atoms_.end(), p->atom) != atoms_.end())
            DisplayProfilesChanged();
        // Qt sees the notice as well.
        return false;
    }

private:
    TX11Profiles(xcb_connection_t* C, xcb_window_t Root) : c_(C), root_(Root)
    {
        // The root window's property notices, added to the events Qt already takes from it.
        const TReply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, root_), nullptr));
        const std::uint32_t mask = (attrs ? attrs->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
        QCoreApplication::instance()->installNativeEventFilter(this);
        // Screens that come or go may renumber the heads.
        static const bool screensFollowed = [] {
            QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp, [] { DisplayProfilesChanged(); });
            QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, [] { DisplayProfilesChanged(); });
            return true;
        }();
        (void)screensFollowed;
    }

    // Qt places a screen at its native place and gives it its size in logical pixels.
    static QRect NativeGeometry(const QScreen& Screen)
    {
        const QRect g = Screen.geometry();
        const qreal ratio = Screen.devicePixelRatio();
        return {g.topLeft(), QSize(qRound(g.width() * ratio), qRound(g.height() * ratio))};
    }

    std::vector<QRect> Heads() const
    {
        std::vector<QRect> heads;
        const TReply<xcb_xinerama_is_active_reply_t> active(
            xcb_xinerama_is_active_reply(c_, xcb_xinerama_is_active(c_), nullptr));
        if (!active || !active->state) return heads;
        const TReply<xcb_xinerama_query_screens_reply_t> screens(
            xcb_xinerama_query_screens_reply(c_, xcb_xinerama_query_screens(c_), nullptr));
        if (!screens) return heads;
        const xcb_xinerama_screen_info_t* info = xcb_xinerama_query_screens_screen_info(screens.get());
        const int n = xcb_xinerama_query_screens_screen_info_length(screens.get());
        for (int i = 0; i < n; ++i) heads.emplace_back(info[i].x_org, info[i].y_org, info[i].width, info[i].height);
        return heads;
    }

    // The atom of head Index's property, interned once; its changes are followed from then on.
    xcb_atom_t Atom(int Index)
    {
        if (Index < static_cast<int>(atoms_.size()) && atoms_[static_cast<std::size_t>(Index)] != XCB_ATOM_NONE)
            return atoms_[static_cast<std::size_t>(Index)];
        const QByteArray name = ProfilePropertyName(Index);
        const TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.constData()), nullptr));
        if (!reply) return XCB_ATOM_NONE;
        if (Index >= static_cast<int>(atoms_.size())) atoms_.resize(static_cast<std::size_t>(Index) + 1, XCB_ATOM_NONE);
        return atoms_[static_cast<std::size_t>(Index)] = reply->atom;
    }

    // The property's bytes (8-bit items of any type), in pieces; empty when it is not there.
    QByteArray Read(xcb_atom_t Atom) const
    {
        constexpr std::uint32_t kPiece = 1u << 20;   // bytes
        QByteArray bytes;
        for (;;) {
            const auto offset = static_cast<std::uint32_t>(bytes.size());
            const TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, root_, Atom, XCB_GET_PROPERTY_TYPE_ANY, offset / 4, kPiece / 4), nullptr));
            if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return {};
            const int length = xcb_get_property_value_length(reply.get());
            if (length < 0 || offset + static_cast<std::uint32_t>(length) + reply->bytes_after > kLargestProfile)
                return {};
            bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
            // A piece is a whole number of the four-byte units the offset counts in.
            if (reply->bytes_after == 0 || length % 4 != 0 || length == 0) break;
        }
        return bytes;
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    std::vector<xcb_atom_t> atoms_;   // by head, XCB_ATOM_NONE where not yet interned
};

struct TRegistry {
    std::unique_ptr<TDisplayProfileSource> source;
    bool desktopTried = false;   // the desktop's source was looked for (it may be none)
    std::vector<TDisplayProfileWatch*> watches;
};

TRegistry& Registry()
{
    static TRegistry registry;
    return registry;
}

// The desktop's source lives on Qt's connection: it goes with the application.
void DropSourceWithApplication()
{
    Registry().source.reset();
    Registry().desktopTried = false;
}

} // namespace

QByteArray DisplayProfile(const QScreen* Screen)
{
    TRegistry& r = Registry();
    if (!r.source && !r.desktopTried) {
        r.desktopTried = true;
        r.source = TX11Profiles::Open();
        if (r.source) qAddPostRoutine(DropSourceWithApplication);
    }
    return r.source ? r.source->Profile(Screen) : QByteArray();
}

void SetDisplayProfileSource(std::unique_ptr<TDisplayProfileSource> Source)
{
    TRegistry& r = Registry();
    r.desktopTried = Source != nullptr;
    r.source = std::move(Source);
    DisplayProfilesChanged();
}

void DisplayProfilesChanged()
{
    // A watcher may go away while the others are told.
    const std::vector<TDisplayProfileWatch*> watches = Registry().watches;
    for (TDisplayProfileWatch* w : watches)
        if (std::find(Registry().watches.begin(), Registry().watches.end(), w) != Registry().watches.end() && w->changed_)
            w->changed_();
}

TDisplayProfileWatch::TDisplayProfileWatch(std::function<void()> Changed) : changed_(std::move(Changed))
{
    Registry().watches.push_back(this);
}

TDisplayProfileWatch::~TDisplayProfileWatch() { std::erase(Registry().watches, this); }

int HeadIndex(const std::vector<QRect>& Heads, const QRect& Screen)
{
    for (std::size_t i = 0; i < Heads.size(); ++i)
        if (Heads[i].topLeft() == Screen.topLeft()) return static_cast<int>(i);
    for (std::size_t i = 0; i < Heads.size(); ++i)
        if (Heads[i].contains(Screen.center())) return static_cast<int>(i);
    return 0;
}

QByteArray ProfilePropertyName(int Index)
{
    return Index == 0 ? QByteArrayLiteral("_ICC_PROFILE") : "_ICC_PROFILE_" + QByteArray::number(Index);
}
