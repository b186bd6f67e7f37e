/*
 * Shows MAXScript rollouts as Qt windows and lets scripts dock those windows as bars in the host's
 * main window. createDialog wraps a rollout in a window, puts its widget controls inside, records
 * the window in a map keyed by rollout and only then opens the rollout. The other calls find the
 * window again through that map. destroyDialog and the window's own close button end in the same
 * teardown, which removes the map entry before any closing handler runs. Docking also needs a bar
 * host, set from outside, and a bar that was registered first.
 */
#include "platform/maxscript/dialogs/dialogs.h"

#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/maxscript/bridge/bridge.h"
#include "platform/maxscript/extension.h"

namespace hostdialogs {
namespace {

using mxs::CallArgs;
using mxs::Interpreter;
using mxs::Kind;
using mxs::Value;

// Set through SetDialogBarHost and not owned here. While it is null, new dialogs have no parent
// window and docking is refused.
DialogBarHost* g_barHost = nullptr;

[[noreturn]] void Fail(const std::wstring& message) { mxs::Throw(L"Runtime error", message); }

// Zero and negative numbers are errors here, not clamped; what names the value in the message.
int PositiveInt(const Value& v, const wchar_t* what) {
    int i = v.ToInt(what);
    if (i <= 0) Fail(std::wstring(what) + L" must be above 0");
    return i;
}

// ---- controls ----

// `timer name interval:ms active:bool`: ticks (fires "on name tick") while its
// rollout is displayed. A tick that comes while the handler still runs (it
// started an event loop) is dropped.
class TimerControl : public mxs::RolloutControl {
public:
    TimerControl(const std::wstring& kind, const std::wstring& name, const Value& caption, const CallArgs& kw)
        : RolloutControl(kind, name, caption, kw) {
        Value interval = Prop(L"interval"), active = Prop(L"active");
        // Without interval: the timer ticks once a second.
        timer_.setInterval(interval.IsUndefined() ? 1000 : PositiveInt(interval, L"interval"));
        // The lambda holds a plain this. That works because timer_ is a member: the connection
        // ends when the control goes.
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        // The timer runs from construction unless active:false is given, possibly before the
        // rollout is displayed. Tick drops whatever comes too early.
        if (active.IsUndefined() || active.ToBool(L"active")) timer_.start();
    }

    // These three are read from the live timer and counter, not from the keywords the control was
    // made with. Other names go to the base class.
    bool GetProperty(Interpreter& interp, const std::wstring& name, Value& out) override {
        const std::wstring l = mxs::Lower(name);
        if (l == L"active") {
            out = Value::Bool(timer_.isActive());
            return true;
        }
        if (l == L"interval") {
            out = Value::Int(timer_.interval());
            return true;
        }
        if (l == L"ticks") {
            out = Value::Int(ticks_);
            return true;
        }
        return RolloutControl::GetProperty(interp, name, out);
    }
    bool SetProperty(Interpreter& interp, const std::wstring& name, const Value& v) override {
        const std::wstring l = mxs::Lower(name);
        if (l == L"active") {
            // Setting active to true on a running timer starts its interval afresh.
            if (v.ToBool(L"active"))
                timer_.start();
            else
                timer_.stop();
            return true;
        }
        if (l == L"interval") {
            timer_.setInterval(PositiveInt(v, L"interval"));
            return true;
        }
        if (l == L"ticks") {
            // Scripts may set the counter, for example back to 0; counting goes on from the new
            // value.
            ticks_ = v.ToInt(L"ticks");
            return true;
        }
        return RolloutControl::SetProperty(interp, name, v);
    }

private:
    void Tick() {
        // The local owner keeps the rollout alive during the call. Ticks are ignored when the
        // rollout is gone or closed, or while an earlier tick is still being handled, and ignored
        // ticks are not counted.
        std::shared_ptr<mxs::Rollout> owner = Owner();
        if (!owner || !owner->IsOpen() || firing_) return;
        // The handler may drop the last reference to the rollout and this control.
        auto self = shared_from_this();
        firing_ = true;
        // Counted before the handler runs, so the first handler call already reads ticks as 1.
        ++ticks_;
        owner->FireReported(mxs::TheInterpreter(), Name(), L"tick");
        firing_ = false;
    }

    QTimer timer_;
    int ticks_ = 0;
    bool firing_ = false;
};

// Declared ahead because the collection holds a pointer to it. The collection's members that use
// it are defined after the class is complete.
class WidgetControl;

// `Panel.Controls`: adds bridged widgets to the panel.
class ControlCollection : public mxs::HostObject {
public:
    // Shares ownership of the control, so a script that keeps the Controls value keeps the control
    // alive too. The control does not point back, so there is no cycle.
    explicit ControlCollection(std::shared_ptr<WidgetControl> owner) : owner_(std::move(owner)) {}
    std::wstring ClassName() const override { return L"dotNetObject"; }
    std::wstring PrintForm() const override {
        return L"dotNetObject:System.Windows.Forms.Control+ControlCollection";
    }
    bool GetProperty(Interpreter& interp, const std::wstring& name, Value& out) override;
    bool CallMember(Interpreter& interp, const std::wstring& name, CallArgs& args, Value& out) override;
    // Every member but count is reported as writing.
    bool MemberWrites(const std::wstring& name) const override { return !mxs::EqualsNoCase(name, L"count"); }

private:
    std::shared_ptr<WidgetControl> owner_;
};

// `dotNetControl name "System.Windows.Forms.Panel" pos:[x,y] width: height:`:
// a widget made when its rollout is displayed, at its position and size.
class WidgetControl : public mxs::RolloutControl {
public:
    static constexpr const wchar_t* kPanelType = L"System.Windows.Forms.Panel";

    WidgetControl(const std::wstring& kind, const std::wstring& name, const Value& caption,
                  const CallArgs& kw)
        : RolloutControl(kind, name, caption, kw) {
        // The caption slot carries the .NET type name here. Only the Panel type is accepted, in
        // any case; a missing or different type fails when the control is made.
        if (!caption.IsStringLike() || !mxs::EqualsNoCase(caption.Text(), kPanelType))
            Fail(L"dotNetControl " + name + L": this host offers the type " + std::wstring(kPanelType) +
                 L", not " + (caption.IsStringLike() ? caption.Text() : caption.PrintForm()));
    }
    ~WidgetControl() override {
        // A widget inside a dialog belongs to its Qt parent and is deleted with it. Only one
        // without a parent is deleted here, and the QPointer is already null if Qt got there
        // first.
        if (widget_ && !widget_->parentWidget()) delete widget_.data();
    }

    // The widget, made on first use.
    QWidget* Widget() {
        // The pointer turns null when the dialog that held the widget is deleted, so showing the
        // rollout again makes a new one.
        if (!widget_) {
            widget_ = new QWidget;
            widget_->setObjectName(QString::fromStdWString(Name()));
            // The layout belongs to the widget. Without margins and spacing the added controls
            // fill the whole panel.
            auto* layout = new QVBoxLayout(widget_);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            widget_->resize(Size());
        }
        return widget_;
    }
    QSize Size() const {
        // Read from the stored properties on each call, with 100 for either one that is not set.
        Value w = Prop(L"width"), h = Prop(L"height");
        return QSize(w.IsUndefined() ? 100 : w.ToInt(L"width"), h.IsUndefined() ? 100 : h.ToInt(L"height"));
    }
    QPoint Pos() const {
        Value p = Prop(L"pos");
        if (p.IsUndefined()) return QPoint(0, 0);
        if (!p.is(Kind::Point2)) Fail(L"pos must be a Point2");
        // Fractions are cut off: [10.8,5] becomes 10, 5.
        return QPoint(static_cast<int>(p.Components()[0]), static_cast<int>(p.Components()[1]));
    }
    // Places the widget in `dialog`.
    void PlaceIn(QWidget* dialog) {
        QWidget* w = Widget();
        // The parent comes first because the geometry is relative to it. setParent also hides the
        // widget, so show has to come last.
        w->setParent(dialog);
        w->setGeometry(QRect(Pos(), Size()));
        w->show();
    }
    void Add(QWidget* child) {
        QWidget* panel = Widget();
        // Qt parents must form a tree; a panel placed inside itself or its own descendant would
        // close a loop.
        if (child == panel || child->isAncestorOf(panel)) Fail(L"Controls.Add: a control cannot hold itself");
        // The layout makes the panel the child's parent, taking it out of wherever it was before.
        panel->layout()->addWidget(child);
        child->show();
        added_.emplace_back(child);
    }
    int Count() const {
        // Counts what is still directly in the panel, not what was ever added. After three
        // additions, one deleted and one moved elsewhere, the count is 1.
        return static_cast<int>(std::count_if(
            added_.begin(), added_.end(),
            [this](const QPointer<QWidget>& w) { return w && widget_ && w->parentWidget() == widget_; }));
    }
    // The added widgets still inside `dialog` leave it (hidden, without a
    // parent): they belong to the UI and outlive the dialog.
    void ReleaseFrom(QWidget* dialog) {
        // Widgets that were deleted or moved out of the dialog in the meantime are left alone.
        for (auto& w : added_)
            if (w && dialog->isAncestorOf(w)) {
                // A QWidget without a parent is a window of its own, so it is hidden before it is
                // cut loose.
                w->hide();
                w->setParent(nullptr);
            }
        added_.clear();
    }

    bool GetProperty(Interpreter& interp, const std::wstring& name, Value& out) override {
        const std::wstring l = mxs::Lower(name);
        if (l == L"controls") {
            // Each read makes a new wrapper around the same control, so the wrappers agree with
            // one another.
            out = Value::Object(std::make_shared<ControlCollection>(
                std::static_pointer_cast<WidgetControl>(shared_from_this())));
            return true;
        }
        if (l == L"width" || l == L"height") {
            // Once the widget exists its real size counts; before that, the stored properties do.
            const QSize s = widget_ ? widget_->size() : Size();
            out = Value::Int(l == L"width" ? s.width() : s.height());
            return true;
        }
        return RolloutControl::GetProperty(interp, name, out);
    }
    bool SetProperty(Interpreter& interp, const std::wstring& name, const Value& v) override {
        const std::wstring l = mxs::Lower(name);
        if (l == L"width" || l == L"height") {
            int n = v.ToInt(name.c_str());
            if (n < 0) Fail(name + L" cannot be negative");
            // Stored first, then read back through Size() for the resize. This keeps the property
            // and the widget in step, and a widget made later starts at the same size.
            RolloutControl::SetProperty(interp, l, Value::Int(n));
            if (widget_) widget_->resize(Size());
            return true;
        }
        if (l == L"pos") {
            RolloutControl::SetProperty(interp, l, v);
            if (widget_) widget_->move(Pos());
            return true;
        }
        // Refused by name, since it would otherwise pass to the base class like an ordinary
        // property.
        if (l == L"controls") Fail(L"Controls cannot be assigned");
        return RolloutControl::SetProperty(interp, name, v);
    }

private:
    // Guarded pointers, because Qt may delete these widgets with their parents at a time this
    // control does not choose.
    QPointer<QWidget> widget_;
    std::vector<QPointer<QWidget>> added_;
};

bool ControlCollection::GetProperty(Interpreter&, const std::wstring& name, Value& out) {
    if (!mxs::EqualsNoCase(name, L"count")) return false;
    out = Value::Int(owner_->Count());
    return true;
}

bool ControlCollection::CallMember(Interpreter&, const std::wstring& name, CallArgs& args, Value& out) {
    if (!mxs::EqualsNoCase(name, L"add")) return false;
    args.Expect(L"Add", 1);
    // The cast gives null both for no object and for an object that is not a widget, so one error
    // covers both.
    QWidget* w = qobject_cast<QWidget*>(hostbridge::Unwrap(args[0]));
    if (!w) mxs::Throw(L"Type error", L"Controls.Add needs a control, got " + args[0].PrintForm());
    owner_->Add(w);
    out = Value::Ok();
    return true;
}

// ---- dialogs ----

enum class BarState { Floating, Top, Bottom };

class RolloutDialog;
// Maps each displayed rollout to its window. The map is allocated once and not freed, so a window
// destroyed late during exit can still use it. The window owns a share of its rollout, so the raw
// key stays valid as long as the window exists.
std::map<const mxs::Rollout*, QPointer<RolloutDialog>>& Dialogs() {
    static auto* dialogs = new std::map<const mxs::Rollout*, QPointer<RolloutDialog>>;
    return *dialogs;
}

// The window of a rollout shown by createDialog, and its dialog-bar state.
class RolloutDialog : public QWidget {
public:
    RolloutDialog(std::shared_ptr<mxs::Rollout> rollout, QSize size)
        : QWidget(g_barHost ? g_barHost->Window() : nullptr, Qt::Tool), rollout_(std::move(rollout)) {
        setWindowTitle(QString::fromStdWString(rollout_->Title()));
        resize(size);
        // Qt sends a resize event when a window is first shown. Recording the starting size keeps
        // that event from firing "resized".
        lastFired_ = size;
    }
    ~RolloutDialog() override {
        // Gone with the host's windows: the rollout is no longer displayed.
        Release();
        rollout_->MarkClosed();
        auto& all = Dialogs();
        auto it = all.find(rollout_.get());
        // Erase only this window's entry or a dead one. The same rollout may already be displayed
        // in a newer window, whose entry must stay.
        if (it != all.end() && (it->second == this || !it->second)) all.erase(it);
    }

    const std::shared_ptr<mxs::Rollout>& rollout() const { return rollout_; }
    void Release() {
        for (auto& c : rollout_->Controls())
            if (auto* w = dynamic_cast<WidgetControl*>(c.get())) w->ReleaseFrom(this);
    }

    bool registered = false;
    std::vector<std::wstring> styles;  // lower-case
    BarState state = BarState::Floating;

    // The comparison is exact, so callers must pass lower-case names.
    bool Allows(const std::wstring& style) const {
        return std::find(styles.begin(), styles.end(), style) != styles.end();
    }

    // Runs `change` and fires "resized" once even when the size stays.
    template <typename F>
    void ChangeDocking(F change) {
        // The change may resize the window and so fire through resizeEvent. If fires_ was 4 and is
        // now 5, the script knows already; if it is still 4, the event is forced.
        const int before = fires_;
        change();
        if (fires_ == before) FireResized(true);
    }

    // Needs a bar host: the pointer is used unchecked here, so the caller has to test it.
    void Dock(DockEdge edge) {
        ChangeDocking([&] {
            // Remembered only when leaving the floating state. Moving from top to bottom must not
            // overwrite it with the docked geometry.
            if (state == BarState::Floating) floatGeometry_ = geometry();
            g_barHost->DockBar(this, edge);
            state = edge == DockEdge::Top ? BarState::Top : BarState::Bottom;
        });
    }
    void Float() {
        if (state == BarState::Floating) return;
        ChangeDocking([&] {
            // The host may have been withdrawn while the bar was docked. The window then floats
            // without a parent.
            if (g_barHost) g_barHost->UndockBar(this);
            // Turns the bar back into a window of its own. Changing the parent hides it, so show
            // is called once the old geometry is restored.
            setParent(g_barHost ? g_barHost->Window() : nullptr, Qt::Tool);
            state = BarState::Floating;
            if (floatGeometry_.isValid()) setGeometry(floatGeometry_);
            show();
        });
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        FireResized(false);
    }
    void closeEvent(QCloseEvent* e) override;

private:
    void FireResized(bool always) {
        const QSize s = size();
        if (!always && s == lastFired_) return;
        // Both are updated before the handler runs, so a resize made inside the handler is
        // compared with the new size, and ChangeDocking sees the event as fired.
        lastFired_ = s;
        ++fires_;
        // The handler may bring down this window, so a local reference holds the rollout until the
        // call returns.
        auto keep = rollout_;
        keep->FireReported(mxs::TheInterpreter(), keep->Name(), L"resized",
                           {Value::Point2(static_cast<float>(s.width()), static_cast<float>(s.height()))});
    }

    std::shared_ptr<mxs::Rollout> rollout_;
    QSize lastFired_;
    QRect floatGeometry_;
    int fires_ = 0;
};

// Returns a rollout or throws, so callers need no null check. A missing argument is reported as
// "nothing".
std::shared_ptr<mxs::Rollout> RolloutArg(const CallArgs& a, size_t i, const wchar_t* fn) {
    std::shared_ptr<mxs::Rollout> r;
    if (i < a.size() && a[i].is(Kind::Object)) r = std::dynamic_pointer_cast<mxs::Rollout>(a[i].AsObject());
    if (!r)
        mxs::Throw(L"Type error", std::wstring(fn) + L" needs a rollout, got " +
                                      (i < a.size() ? a[i].PrintForm() : std::wstring(L"nothing")));
    return r;
}

RolloutDialog* DialogFor(const mxs::Rollout* r) {
    auto& all = Dialogs();
    auto it = all.find(r);
    // Null both for a rollout without an entry and for one whose window has already been deleted.
    return it == all.end() ? nullptr : it->second.data();
}

RolloutDialog* BarFor(const CallArgs& a, const wchar_t* fn) {
    auto r = RolloutArg(a, 0, fn);
    RolloutDialog* d = DialogFor(r.get());
    if (!d) Fail(std::wstring(fn) + L": " + r->Name() + L" is not displayed as a dialog");
    // RegisterDialogBar is the one call that accepts a dialog not yet registered. The name in fn
    // decides this as well as the wording of the errors.
    if (!d->registered && !mxs::EqualsNoCase(fn, L"RegisterDialogBar"))
        Fail(std::wstring(fn) + L": " + r->Name() + L" is not a registered dialog bar");
    return d;
}

void Destroy(Interpreter& interp, RolloutDialog* d) {
    auto rollout = d->rollout();
    // Undock first, so the host lets go of the bar while the window is still whole.
    if (d->state != BarState::Floating) d->Float();
    // The entry goes before Close runs the script's handler. A destroyDialog for the same rollout
    // inside that handler then finds no window and does nothing, instead of coming back here.
    Dialogs().erase(rollout.get());
    rollout->Close(interp);
    // The UI's widgets leave before the window goes, whatever the handler did.
    d->Release();
    d->hide();
    // Deletion waits for the event loop, because this can run inside an event of this very window.
    d->deleteLater();
}

void RolloutDialog::closeEvent(QCloseEvent* e) {
    // Closed from its window: as destroyDialog.
    QWidget::closeEvent(e);
    // When the window has left the map, its teardown has begun elsewhere and must not start twice.
    if (DialogFor(rollout_.get()) == this) {
        // An exception must not travel up through Qt's event handling. If the teardown fails, the
        // window is still deleted.
        try {
            Destroy(mxs::TheInterpreter(), this);
        } catch (const std::exception&) {
            deleteLater();
        }
    }
}

Value CreateDialog(Interpreter& interp, CallArgs& a) {
    a.Expect(L"createDialog", 1, 3);
    auto r = RolloutArg(a, 0, L"createDialog");
    // A rollout has at most one window, which is what lets the map use it as the key.
    if (DialogFor(r.get())) Fail(L"createDialog: " + r->Name() + L" is already displayed");
    // Looks for a size in this order: positional argument, keyword, the rollout's own option,
    // default. createDialog r 300 on a rollout with height:200 gives 300 by 200; with nothing set
    // it is 160 by 100.
    auto sizeOf = [&](size_t index, const wchar_t* key, int fallback) {
        if (index < a.size()) return PositiveInt(a[index], key);
        if (const Value* v = a.Key(key)) return PositiveInt(*v, key);
        Value o = r->Option(key);
        return o.IsUndefined() ? fallback : PositiveInt(o, key);
    };
    const QSize size(sizeOf(1, L"width", 160), sizeOf(2, L"height", 100));
    auto* d = new RolloutDialog(r, size);
    if (const Value* p = a.Key(L"pos")) {
        if (!p->is(Kind::Point2)) {
            // The window is not in the map yet, so no later call could find it to close it.
            delete d;
            mxs::Throw(L"Type error", L"createDialog pos: needs a Point2");
        }
        d->move(static_cast<int>(p->Components()[0]), static_cast<int>(p->Components()[1]));
    }
    // The widgets are placed and the window is recorded and shown before Open. The opening handler
    // can therefore fill the panels, register the dialog as a bar or even destroy it.
    for (auto& c : r->Controls())
        if (auto* w = dynamic_cast<WidgetControl*>(c.get())) w->PlaceIn(d);
    Dialogs()[r.get()] = d;
    d->show();
    r->Open(interp);
    return Value::Bool(true);
}

Value DestroyDialog(Interpreter& interp, CallArgs& a) {
    a.Expect(L"destroyDialog", 1);
    auto r = RolloutArg(a, 0, L"destroyDialog");
    // Destroying a rollout that is not displayed is no error.
    if (RolloutDialog* d = DialogFor(r.get())) Destroy(interp, d);
    return Value::Ok();
}

// The names a registration accepts. The left, right and vertical ones are accepted too, though
// bars dock only at the top and the bottom.
const std::vector<std::wstring>& KnownStyles() {
    static const std::vector<std::wstring> styles = {
        L"cui_floatable", L"cui_dock_left", L"cui_dock_right", L"cui_dock_top", L"cui_dock_bottom",
        L"cui_dock_horz", L"cui_dock_vert", L"cui_dock_all",   L"cui_handles",  L"cui_max_sized"};
    return styles;
}

bool MayDock(const RolloutDialog& d, DockEdge edge) {
    // cui_dock_horz and cui_dock_all allow both edges; the single-edge styles allow only their
    // own.
    return d.Allows(edge == DockEdge::Top ? L"cui_dock_top" : L"cui_dock_bottom") ||
           d.Allows(L"cui_dock_horz") || d.Allows(L"cui_dock_all");
}

// `cui`: the host's dialog bars.
class CuiValue : public mxs::HostObject {
public:
    std::wstring ClassName() const override { return L"Interface"; }
    std::wstring PrintForm() const override { return L"<Interface:cui>"; }
    bool MemberWrites(const std::wstring& name) const override {
        return !mxs::EqualsNoCase(name, L"getDockState");
    }

    bool CallMember(Interpreter&, const std::wstring& name, CallArgs& a, Value& out) override {
        out = Value::Ok();
        if (mxs::EqualsNoCase(name, L"RegisterDialogBar")) {
            a.Expect(name, 1);
            RolloutDialog* d = BarFor(a, L"RegisterDialogBar");
            // Used when the call has no style: keyword. An empty array given there allows neither
            // docking nor a call to FloatDialogBar.
            std::vector<std::wstring> styles = {L"cui_floatable", L"cui_dock_all", L"cui_handles"};
            if (const Value* s = a.Key(L"style")) {
                if (!s->is(Kind::Array))
                    mxs::Throw(L"Type error", L"RegisterDialogBar style: needs an array of names");
                styles.clear();
                for (const Value& v : s->Items()) {
                    // A value that is not a name becomes an empty string, which is not in the
                    // list, so it fails as an unknown style.
                    std::wstring l = v.is(Kind::Name) ? mxs::Lower(v.Text()) : std::wstring();
                    const auto& known = KnownStyles();
                    if (std::find(known.begin(), known.end(), l) == known.end())
                        Fail(L"RegisterDialogBar: unknown style " + v.PrintForm());
                    styles.push_back(l);
                }
            }
            // Set only once every style has been checked, so a bad list leaves an earlier
            // registration as it was. Registering again replaces the styles.
            d->styles = std::move(styles);
            d->registered = true;
            out = Value::Bool(true);
            return true;
        }
        if (mxs::EqualsNoCase(name, L"UnRegisterDialogBar")) {
            a.Expect(name, 1);
            RolloutDialog* d = BarFor(a, L"UnRegisterDialogBar");
            // Floats whatever the styles say. Once unregistered, the bar could no longer be moved
            // by the other calls.
            d->Float();
            d->registered = false;
            d->styles.clear();
            out = Value::Bool(true);
            return true;
        }
        if (mxs::EqualsNoCase(name, L"DockDialogBar")) {
            a.Expect(name, 2);
            RolloutDialog* d = BarFor(a, L"DockDialogBar");
            const std::wstring where = a[1].is(Kind::Name) ? mxs::Lower(a[1].Text()) : std::wstring();
            // Needs no initial value: the branches that do not set it end in Fail, which does not
            // return.
            DockEdge edge;
            if (where == L"cui_dock_top")
                edge = DockEdge::Top;
            else if (where == L"cui_dock_bottom")
                edge = DockEdge::Bottom;
            else if (where == L"cui_dock_left" || where == L"cui_dock_right")
                Fail(L"DockDialogBar: this host docks dialog bars only at the top and the bottom");
            else
                Fail(L"DockDialogBar: unknown place " + a[1].PrintForm());
            if (!MayDock(*d, edge)) Fail(L"DockDialogBar: the bar's styles do not allow " + a[1].PrintForm());
            // Dock relies on this test.
            if (!g_barHost) Fail(L"DockDialogBar: the host has no main window to dock into");
            d->Dock(edge);
            out = Value::Bool(true);
            return true;
        }
        if (mxs::EqualsNoCase(name, L"FloatDialogBar")) {
            a.Expect(name, 1);
            RolloutDialog* d = BarFor(a, L"FloatDialogBar");
            if (!d->Allows(L"cui_floatable")) Fail(L"FloatDialogBar: the bar's styles do not allow floating");
            d->Float();
            out = Value::Bool(true);
            return true;
        }
        if (mxs::EqualsNoCase(name, L"getDockState")) {
            a.Expect(name, 1);
            RolloutDialog* d = BarFor(a, L"getDockState");
            // The two docked answers are names that DockDialogBar accepts, so a script can save
            // one and dock there again later. A floating bar answers with cui_floatable.
            out = Value::Name(d->state == BarState::Top      ? L"cui_dock_top"
                              : d->state == BarState::Bottom ? L"cui_dock_bottom"
                                                             : L"cui_floatable");
            return true;
        }
        return false;
    }
};

}  // namespace

// The host must outlive its use here or be replaced with null. Dialogs already open keep the
// parent they were made with.
void SetDialogBarHost(DialogBarHost* host) { g_barHost = host; }

// Null when the rollout has no window.
QWidget* DialogOf(const mxs::Rollout* rollout) { return DialogFor(rollout); }

void Install() {
    // Repeated calls, even from several threads, register everything just once.
    static std::once_flag once;
    std::call_once(once, [] {
        mxs::RegisterFunction(L"createDialog", CreateDialog, mxs::Effect::Writes);
        mxs::RegisterFunction(L"destroyDialog", DestroyDialog, mxs::Effect::Writes);
        mxs::RegisterGlobal(L"cui", Value::Object(std::make_shared<CuiValue>()));
        mxs::RegisterControlType(
            L"timer",
            [](Interpreter&, const std::wstring& kind, const std::wstring& name, const Value& caption,
               const CallArgs& kw) { return std::make_shared<TimerControl>(kind, name, caption, kw); });
        mxs::RegisterControlType(
            L"dotNetControl",
            [](Interpreter&, const std::wstring& kind, const std::wstring& name, const Value& caption,
               const CallArgs& kw) { return std::make_shared<WidgetControl>(kind, name, caption, kw); });
    });
}

}  // namespace hostdialogs
