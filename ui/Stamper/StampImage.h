// What a stamp reads of the image it is laid out for: its size, its values for
// the image keys, MAXScript expression values, and the renderer values that
// the start-up script fetches for it. History entries offer it.
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace Keldra2::Stamper {

class StampImage {
public:
    virtual ~StampImage() = default;

    virtual QSize StampSize() const = 0;
    // The image's value of one image key ("Frame", "Width" ...).
    virtual QString GetValue(const QString& key) = 0;
    // The value of a MAXScript expression (text from stamp files and scenes:
    // evaluated restricted), cached per image once it succeeded; "Unknown" on failure.
    virtual QString GetMaxScriptValue(const QString& expression) = 0;

    // The renderer that made the image and its property names, in order; none
    // for images that no render made.
    virtual bool HasRenderer() const = 0;
    virtual QStringList RendererPropertyNames() const = 0;
    // One text per property, empty until fetched.
    virtual QString RendererValue(int index) const = 0;
    virtual void SetRendererValue(int index, const QString& value) = 0;
    // The property indices the running resolve needs (null outside a resolve):
    // what the start-up script reads when the stamp asks the library.
    virtual void SetStampRequest(const QList<int>* indices) = 0;
};

}  // namespace Keldra2::Stamper
