// The output preferences of the machine that submits a network render, carried
// in the scene, so that every render node saves its frames the way the
// submitting user set them up. Folders are not carried: a node uses its own.
#pragma once

#include <QString>

namespace Keldra2 {

class SettingsClass;

class BackburnerOutputSettings {
public:
    // The values of a settings object with its defaults.
    BackburnerOutputSettings();

    // The 19 values of Root.Settings.
    static BackburnerOutputSettings CreateFromGeneralSettings();
    // Copies them into Root.Settings; the scene's colour settings and stamp then
    // apply too when network output is on.
    void ApplyToGeneralSettings() const;
    // "B64" and the Base64 of the serialiser's one-line document.
    QString Serialize() const;
    // Text with or without "B64"; an element that is missing keeps its default.
    // Throws std::runtime_error for text that is no such document or holds an
    // unreadable value.
    static BackburnerOutputSettings LoadFromString(const QString& text);

    void CopyFrom(const SettingsClass& s);
    void CopyTo(SettingsClass& s) const;

    QString XMLCanvasColor;
    QString XMLControlsColor;
    bool ShowRenderTime = false;
    bool ShowScrollbars = false;
    bool InterpolatedZoom = false;
    bool DisableCCOutput = false;
    bool DisableCC_RE = false;
    bool DisableIcc = false;
    bool UseMaxGammaForOutput = false;
    bool DisableGamma_RE = false;
    bool DisableSRGBForOutput = false;
    bool OutputBackburnerRenders = false;
    int OutputPrefixSuffixMode = 0;
    QString OutputPrefixSuffix;
    bool IncludeAllElementsInPsd = false;
    bool PsdAlphaAsMask = false;
    bool VrayForce32Bit = false;
    bool UseAdvancedOptimizations = false;
    bool CamLink = false;
};

}  // namespace Keldra2
