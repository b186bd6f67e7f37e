// A small UI module for the bridge's tests: a root object with settings, a
// history of images and the command entry points, registered as Keldra2.Root.
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <stdexcept>

#include "platform/maxscript/bridge/bridge.h"
#include "platform/maxscript/maxscript.h"

// MEMBER properties give scripts direct reads and writes of the fields. The default of
// saveCCInScene is true so that a test can see it change to false.
class TestSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool saveCCInScene MEMBER saveCCInScene)
    Q_PROPERTY(bool vrayForce32Bit MEMBER vrayForce32Bit)
    Q_PROPERTY(int loggingMode MEMBER loggingMode)
public:
    bool saveCCInScene = true;
    bool vrayForce32Bit = false;
    int loggingMode = 0;
};

// The width is not a property, so scripts reach it only through GetValue. The entries of
// requestedProperties are 0-based indices into rendererValues: 0 and 2 are written by the test,
// and slot 1 stays empty.
class TestImage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList rendererValues MEMBER rendererValues)
    Q_PROPERTY(QList<int> requestedProperties MEMBER requestedProperties)
public:
    explicit TestImage(int w, QObject* parent) : QObject(parent), width(w) {}
    // An unknown name gives an empty string rather than an error.
    Q_INVOKABLE QString GetValue(const QString& name) const {
        return name.compare("Width", Qt::CaseInsensitive) == 0 ? QString::number(width) : QString();
    }
    QStringList rendererValues{"", "", ""};
    QList<int> requestedProperties{0, 2};
    int width;
};

// images and Renderers have no setter, so they change only through the members here. IndexA can
// also be written directly, which bypasses the range check in SetA.
class TestHistory : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> images READ images)
    Q_PROPERTY(QVariantMap Renderers READ renderers)
    Q_PROPERTY(int IndexA MEMBER indexA)
public:
    explicit TestHistory(QObject* parent) : QObject(parent) {
        // Each image is a child of the history and is deleted with it. The tests rely on both the
        // order and the widths.
        for (int w : {640, 800, 1024, 1920}) images_ << new TestImage(w, this);
    }
    QList<QObject*> images() const { return images_; }
    QVariantMap renderers() const { return renderers_; }
    Q_INVOKABLE void AddRenderer(int key, const QString& name, const QString& props) {
        // QVariantMap is keyed by string, so the number is stored as text. Adding the same key
        // again replaces the entry.
        renderers_.insert(QString::number(key), name + ":" + props);
    }
    Q_INVOKABLE void SetA(int index) {
        // Throws before the assignment, so a bad index leaves indexA unchanged.
        if (index < 0 || index >= images_.size()) throw std::runtime_error("Invalid image index.");
        indexA = index;
    }
    int indexA = 0;

private:
    QList<QObject*> images_;
    QVariantMap renderers_;
};

class TestRoot : public QObject {
    Q_OBJECT
    Q_PROPERTY(TestSettings* settings READ settings)
    Q_PROPERTY(TestHistory* history READ history)
    Q_PROPERTY(bool showTime MEMBER showTime)
    Q_PROPERTY(qint64 mainWindow MEMBER mainWindow)
    Q_PROPERTY(QString lastText MEMBER lastText)
public:
    // TestSettings takes no parent in its constructor, so it is parented in the body. As children,
    // settings and history are deleted with the root.
    TestRoot() : settings_(new TestSettings), history_(new TestHistory(this)) { settings_->setParent(this); }
    TestSettings* settings() const { return settings_; }
    TestHistory* history() const { return history_; }

    Q_INVOKABLE int Initialize(quintptr hwnd, bool unicode) {
        mainWindow = static_cast<qint64>(hwnd);
        return unicode ? 1 : -3000;
    }
    Q_INVOKABLE int Command(int id) { return Command(id, 0, QString()); }
    // Only this overload treats 12560 specially and returns the value itself. Command(12560) skips
    // it and returns 0.
    Q_INVOKABLE int Command(int id, int value) { return id == 12560 ? value : Command(id, value, QString()); }
    Q_INVOKABLE int Command(int id, int value, const QString& text) {
        // Also overwritten with empty text when a shorter overload forwards here.
        lastText = text;
        (void)value;
        // Id 12544 always succeeds; any other id returns 1 only if it came with text. So 4352 with
        // a path gives 1 and without one gives 0.
        return id == 12544 ? 1 : text.isEmpty() ? 0 : 1;
    }
    Q_INVOKABLE float FloatCommand(int id, float value) {
        if (id == 13072) {
            // Storing returns 0, not the new value; it is read back with 13056.
            gamma = value;
            return 0.0f;
        }
        return id == 13056 ? gamma : 0.0f;
    }
    Q_INVOKABLE QString StringCommand(int id, int value) {
        return id == 16384 ? QString("filter%1").arg(value) : QString();
    }
    Q_INVOKABLE QList<float> GetColorCommand(int id) {
        return id == 21024 ? QList<float>{0.9f, 1.0f, 1.1f} : QList<float>{};
    }
    Q_INVOKABLE QString Kind(int) { return "int"; }
    Q_INVOKABLE QString Kind(const QString&) { return "string"; }
    Q_INVOKABLE QString Kind(double) { return "double"; }
    Q_INVOKABLE QString Kind(TestSettings*) { return "settings"; }
    Q_INVOKABLE QString Join(const QStringList& parts) { return parts.join("+"); }
    Q_INVOKABLE void Fail() { throw std::runtime_error("the member failed"); }
    Q_INVOKABLE void DeleteSettings() {
        // Deleting a QObject removes it from its parent's children, so the root will not delete it
        // again. The pointer is nulled so that settings() returns null afterwards.
        delete settings_;
        settings_ = nullptr;
    }
    Q_INVOKABLE int Reenter(const QString& script) {
        FPValue r;
        // A named local, because c_str() must stay valid for the whole nested run.
        std::wstring text = script.toStdWString();
        return ExecuteMAXScriptScript(text.c_str(), true, &r) ? r.AsInt() + 1 : -1;
    }

    bool showTime = false;
    qint64 mainWindow = 0;
    QString lastText;
    float gamma = 1.0f;

private:
    TestSettings* settings_;
    TestHistory* history_;
};

// Makes the type known when the module is loaded, which the loader script relies on as it creates
// the root right after Load. The factory returns a root without a parent, leaving its lifetime to
// whoever asked for it.
HOSTBRIDGE_MODULE_INIT {
    hostbridge::RegisterType("Keldra2.Root", [] { return new TestRoot; });
}

#include "test_module.moc"
