/*
 * Runs script text for native callers and for the Listener prompt, and converts results between
 * Value and FPValue. ListenerEvaluate and both Execute functions go through Run, which turns what
 * the interpreter throws into a false return and an error text; its callers then print that text
 * or, when asked to be quiet, drop it. ToFPValue fills the field for the value's kind and also
 * attaches the Value itself, which FromFPValue prefers over the typed fields. The bitmap factory
 * must be registered before a bitmap is converted, or the bitmap comes back as an opaque host
 * object.
 */
#include "platform/maxscript/maxscript.h"

#include "platform/maxscript/extension.h"
#include "platform/maxscript/fp_convert.h"
#include "platform/maxscript/interpreter.h"
#include "platform/maxscript/listener.h"
#include "platform/sdk/sdk_text.h"

namespace mxs {

namespace {
std::function<Value(void*)>& BitmapFactory() {
    static std::function<Value(void*)> make;
    return make;
}
}  // namespace

// Replaces any earlier factory. An empty function removes it, and TYPE_BITMAP values then become
// OpaqueHostValue objects again.
void RegisterBitmapValueFactory(std::function<Value(void* bitmap)> make) {
    std::lock_guard<std::recursive_mutex> lock(TheInterpreter().Mutex());
    BitmapFactory() = std::move(make);
}

void ToFPValue(const Value& v, FPValue& out) {
    out.Clear();
    switch (v.kind()) {
        case Kind::Integer:
            out.type = TYPE_INT;
            out.i = v.AsIntRaw();
            break;
        case Kind::Integer64:
            out.type = TYPE_INT64;
            out.i64 = v.AsInt64Raw();
            break;
        case Kind::Float:
            out.type = TYPE_FLOAT;
            out.f = v.AsFloatRaw();
            break;
        case Kind::Bool:
            out.type = TYPE_BOOL;
            out.b = v.AsBoolRaw();
            break;
        case Kind::String:
            out.type = TYPE_STRING;
            out.s = v.Text();
            break;
        case Kind::Name:
            out.type = TYPE_NAME;
            out.s = v.Text();
            break;
        case Kind::Undefined: out.type = TYPE_UNDEFINED; break;
        case Kind::Ok: out.type = TYPE_VOID; break;
        case Kind::Point2:
            out.type = TYPE_POINT2;
            out.p[0] = v.Components()[0];
            out.p[1] = v.Components()[1];
            break;
        case Kind::Point3:
            out.type = TYPE_POINT3;
            for (int k = 0; k < 3; ++k) out.p[k] = v.Components()[k];
            break;
        case Kind::Color:
            out.type = TYPE_RGBA;
            // Color components run from 0 to 255 here and from 0 to 1 in TYPE_RGBA, so 51 becomes
            // 0.2; FromFPValue multiplies by 255 to undo it.
            for (int k = 0; k < 4; ++k) out.p[k] = v.Components()[k] / 255.0f;
            break;
        case Kind::Array: {
            const auto& items = v.Items();
            // An empty array starts with both flags false and is sent to the float table by the
            // separate test below. #(1, 2.5) becomes the floats 1.0 and 2.5, #("a", "b") a string
            // table, and a mix such as #(1, "a") only TYPE_VALUE.
            bool numbers = !items.empty(), strings = !items.empty();
            for (auto& e : items) {
                numbers = numbers && e.IsNumber();
                strings = strings && e.is(Kind::String);
            }
            if (numbers || items.empty()) {
                out.type = TYPE_FLOAT_TAB;
                for (auto& e : items) out.fTab.push_back(e.ToFloat());
            } else if (strings) {
                out.type = TYPE_STRING_TAB;
                for (auto& e : items) out.sTab.push_back(e.Text());
            } else {
                out.type = TYPE_VALUE;
            }
            break;
        }
        case Kind::Object:
            out.type = TYPE_VALUE;
            out.ptr = v.AsObject()->HostPointer();
            break;
        default: out.type = TYPE_VALUE; break;
    }
    // The copy keeps what the typed fields lose: an array of integers is floats in fTab but still
    // integers here.
    out.value = std::make_shared<const Value>(v);
}

Value FromFPValue(const FPValue& fp) {
    // An attached Value wins even if type or a typed field was changed afterwards, so code that
    // refills an FPValue by hand must reset value as well. The cast relies on value holding a
    // Value, as ToFPValue stores it.
    if (fp.value) return *static_cast<const Value*>(fp.value.get());
    switch (fp.type) {
        case TYPE_INT: return Value::Int(fp.i);
        case TYPE_INT64: return Value::Int64(fp.i64);
        case TYPE_INTPTR: return Value::Int64(static_cast<int64_t>(fp.iptr));
        case TYPE_FLOAT: return Value::Float(fp.f);
        case TYPE_BOOL: return Value::Bool(fp.b);
        case TYPE_STRING: return Value::String(fp.s);
        case TYPE_NAME: return Value::Name(fp.s);
        case TYPE_POINT2: return Value::Point2(fp.p[0], fp.p[1]);
        case TYPE_POINT3: return Value::Point3(fp.p[0], fp.p[1], fp.p[2]);
        case TYPE_RGBA:
            return Value::Color(fp.p[0] * 255.0f, fp.p[1] * 255.0f, fp.p[2] * 255.0f, fp.p[3] * 255.0f);
        case TYPE_FLOAT_TAB: {
            std::vector<Value> items;
            for (float f : fp.fTab) items.push_back(Value::Float(f));
            return Value::Array(std::move(items));
        }
        case TYPE_INT_TAB: {
            std::vector<Value> items;
            for (int i : fp.iTab) items.push_back(Value::Int(i));
            return Value::Array(std::move(items));
        }
        case TYPE_STRING_TAB: {
            std::vector<Value> items;
            for (auto& s : fp.sTab) items.push_back(Value::String(s));
            return Value::Array(std::move(items));
        }
        case TYPE_BITMAP:
            if (!fp.ptr) return Value();
            if (BitmapFactory()) return BitmapFactory()(fp.ptr);
            return Value::Object(std::make_shared<OpaqueHostValue>(L"Bitmap", fp.ptr));
        case TYPE_VOID: return Value::Ok();
        // Types without a case, and TYPE_VALUE with no Value attached, come back as undefined.
        default: return Value();
    }
}

namespace {

std::wstring ErrorText(const RuntimeError& e) {
    std::wstring out = L"-- Error occurred in anonymous codeblock; filename: " + e.filename() +
                       L"; position: " + std::to_wstring(e.pos().offset < 0 ? 0 : e.pos().offset) +
                       L"; line: " + std::to_wstring(e.pos().line) + L"\n";
    return out + e.Describe() + L"\n";
}

// Runs the text (as the file `filename` when given); on failure returns false
// with the error's Listener text.
bool Run(const wchar_t* text, RunMode mode, Value& value, std::wstring& error,
         const wchar_t* filename = nullptr) {
    try {
        value = TheInterpreter().Execute(text ? text : L"", mode, filename ? filename : L"");
        return true;
    } catch (const RuntimeError& e) {
        error = ErrorText(e);
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so it must be caught before the general handler to
        // get its own message.
        error = L"-- Runtime error: Out of memory\n";
    } catch (const std::exception& e) {
        error = L"-- Runtime error: " + hostsdk::Wide(e.what()) + L"\n";
    } catch (...) {
        error = L"-- Runtime error: unexpected failure\n";
    }
    return false;
}

}  // namespace

std::wstring ListenerEvaluate(const std::wstring& line) {
    Value v;
    std::wstring text;
    std::lock_guard<std::recursive_mutex> lock(TheInterpreter().Mutex());
    // On failure Run has already put the error in text, so only success replaces it with the
    // printed value.
    if (Run(line.c_str(), RunMode::Normal, v, text))
        text = v.PrintForm(TheInterpreter().PrintAllElements()) + L"\n";
    the_listener->Write(text);
    return text;
}

}  // namespace mxs

bool ExecuteMAXScriptScript(const wchar_t* text, bool quietErrors, FPValue* result, mxs::RunMode mode) {
    mxs::Value v;
    std::wstring error;
    if (result) result->Clear();
    if (!mxs::Run(text, mode, v, error)) {
        if (!quietErrors) the_listener->Write(error);
        return false;
    }
    if (result) {
        // Conversion can throw too, for instance when a table cannot be allocated; the caller then
        // gets false and a cleared result, with nothing printed.
        try {
            mxs::ToFPValue(v, *result);
        } catch (...) {
            result->Clear();
            return false;
        }
    }
    return true;
}

bool ExecuteMAXScriptFile(const wchar_t* text, const wchar_t* filename, bool quietErrors) {
    mxs::Value v;
    std::wstring error;
    std::lock_guard<std::recursive_mutex> lock(mxs::TheInterpreter().Mutex());
    if (mxs::Run(text, mxs::RunMode::Normal, v, error, filename ? filename : L"")) return true;
    if (!quietErrors) the_listener->Write(error);
    return false;
}
