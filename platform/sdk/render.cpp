/*
 * Implements the renderer's property list and the list of render elements. Properties sit in a
 * vector in the order they were added and are found by a linear, case-blind search. SetProperty
 * changes an existing value and keeps its kind, while AddProperty creates or replaces one. The
 * element manager owns its elements through unique_ptr, so removing one deletes it.
 */
#include "platform/sdk/render.h"

#include <algorithm>
#include <cwctype>

#include "platform/sdk/bitmap.h"

namespace {
bool SameName(const std::wstring& a, const std::wstring& b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}
}  // namespace

Renderer::Renderer(Class_ID id, std::wstring className) : classId_(id), className_(std::move(className)) {}

// The pointer leads into props_, so a later AddProperty that grows the vector invalidates it.
const RendererProperty* Renderer::GetProperty(const std::wstring& name) const {
    for (const auto& p : props_)
        if (SameName(p.first, name)) return &p.second;
    return nullptr;
}

bool Renderer::SetProperty(const std::wstring& name, const RendererProperty& value) {
    for (auto& p : props_) {
        if (!SameName(p.first, name)) continue;
        if (p.second.index() == value.index()) {
            p.second = value;
            return true;
        }
        // Numbers and switches take each other's values, as MAXScript assigns them.
        auto asFloat = [](const RendererProperty& v, float& out) {
            if (auto b = std::get_if<bool>(&v))
                out = *b ? 1.0f : 0.0f;
            else if (auto i = std::get_if<int>(&v))
                out = static_cast<float>(*i);
            else if (auto f = std::get_if<float>(&v))
                out = *f;
            else
                return false;
            return true;
        };
        float f;
        // Text neither converts to a number nor from one; only equal kinds, handled above, can set
        // a string.
        if (!asFloat(value, f) || std::holds_alternative<std::wstring>(p.second)) return false;
        // The property's own kind decides the result: 0.5 sets a switch to true, 2.9 sets an int
        // to 2, and true sets a float to 1.0.
        if (std::holds_alternative<bool>(p.second))
            p.second = f != 0.0f;
        else if (std::holds_alternative<int>(p.second))
            p.second = static_cast<int>(f);
        else
            p.second = f;
        return true;
    }
    return false;
}

void Renderer::AddProperty(std::wstring name, RendererProperty value) {
    for (auto& p : props_)
        if (SameName(p.first, name)) {
            // The entry keeps its position and first spelling, but takes the new value's kind as
            // well.
            p.second = std::move(value);
            return;
        }
    props_.emplace_back(std::move(name), std::move(value));
}

// Copies only the Renderer part; a subclass must override this to be cloned as its own type.
std::unique_ptr<Renderer> Renderer::Clone() const { return std::make_unique<Renderer>(*this); }

IRenderElement::IRenderElement(std::wstring name, bool enabled, std::wstring kind)
    : name_(std::move(name)), enabled_(enabled), kind_(std::move(kind)) {}

IRenderElement::~IRenderElement() = default;

IRenderElementMgr::~IRenderElementMgr() = default;

IRenderElement* IRenderElementMgr::GetRenderElement(int i) const {
    if (i < 0 || i >= NumRenderElements()) return nullptr;
    return elements_[static_cast<size_t>(i)].get();
}

// The caller must not delete the element afterwards or add it twice, as each entry deletes its
// pointer.
BOOL IRenderElementMgr::AddRenderElement(IRenderElement* e) {
    if (!e) return FALSE;
    elements_.emplace_back(e);
    return TRUE;
}

// After TRUE the element is deleted and e must not be used; after FALSE it is untouched.
BOOL IRenderElementMgr::RemoveRenderElement(IRenderElement* e) {
    auto it = std::find_if(elements_.begin(), elements_.end(), [e](const auto& p) { return p.get() == e; });
    if (it == elements_.end()) return FALSE;
    elements_.erase(it);
    return TRUE;
}

void IRenderElementMgr::RemoveAllRenderElements() { elements_.clear(); }
