// FPValue: a value of the host's function-publishing system. MAXScript results
// reach the plug-in in this form (ExecuteMAXScriptScript), and published
// interfaces take their parameters and give their results in it.
//
// A MAXScript value kept as such (TYPE_VALUE) is opaque here: the SDK does not
// depend on the interpreter; only the interpreter looks inside `value`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Parameter and result types. A table type is its element type with TYPE_TAB.
enum ParamType2 : int {
    TYPE_FLOAT = 0,
    TYPE_INT = 1,
    TYPE_RGBA = 2,  // a colour: p[0..2] red, green, blue (0..1), p[3] alpha
    TYPE_POINT3 = 3,
    TYPE_BOOL = 4,
    TYPE_STRING = 8,
    TYPE_NAME = 9,  // a MAXScript name (#foo); its text in `s`
    TYPE_POINT2 = 10,
    TYPE_VALUE = 12,  // a MAXScript value of any kind, kept whole in `value`
    TYPE_INT64 = 13,
    TYPE_INTPTR = 14,     // a pointer-sized integer (window handles, addresses)
    TYPE_BITMAP = 15,     // a host Bitmap* in `ptr`
    TYPE_VOID = 16,       // no value (functions without a result)
    TYPE_UNDEFINED = 17,  // MAXScript's undefined
    TYPE_TAB = 0x800,
    TYPE_FLOAT_TAB = TYPE_FLOAT | TYPE_TAB,
    TYPE_INT_TAB = TYPE_INT | TYPE_TAB,
    TYPE_STRING_TAB = TYPE_STRING | TYPE_TAB,
};

class FPValue {
public:
    ParamType2 type = TYPE_VOID;
    union {
        int i;
        float f;
        bool b;
        int64_t i64;
        intptr_t iptr;
        void* ptr;
        float p[4];
    };
    std::wstring s;                  // TYPE_STRING, TYPE_NAME
    std::vector<float> fTab;         // TYPE_FLOAT_TAB
    std::vector<int> iTab;           // TYPE_INT_TAB
    std::vector<std::wstring> sTab;  // TYPE_STRING_TAB
    // TYPE_VALUE (and, beside the plain fields, every value that came from
    // MAXScript): the interpreter's own value, opaque to the SDK.
    std::shared_ptr<const void> value;

    FPValue() : p{0, 0, 0, 0} {}
    explicit FPValue(int v) : FPValue() {
        type = TYPE_INT;
        i = v;
    }
    explicit FPValue(float v) : FPValue() {
        type = TYPE_FLOAT;
        f = v;
    }
    explicit FPValue(bool v) : FPValue() {
        type = TYPE_BOOL;
        b = v;
    }
    explicit FPValue(std::wstring v) : FPValue() {
        type = TYPE_STRING;
        s = std::move(v);
    }

    void Clear() { *this = FPValue(); }
    bool IsTable() const { return (type & TYPE_TAB) != 0; }

    // Readers for callers that take a result as a given type. A number reads as
    // any number type; anything else reads as 0, false or an empty string.
    int AsInt() const {
        switch (type) {
            case TYPE_INT: return i;
            case TYPE_BOOL: return b ? 1 : 0;
            case TYPE_INT64: return static_cast<int>(i64);
            case TYPE_INTPTR: return static_cast<int>(iptr);
            case TYPE_FLOAT: return FloatToInt(f);
            default: return 0;
        }
    }
    int64_t AsInt64() const {
        switch (type) {
            case TYPE_INT64: return i64;
            case TYPE_INTPTR: return iptr;
            default: return AsInt();
        }
    }
    float AsFloat() const {
        switch (type) {
            case TYPE_FLOAT: return f;
            case TYPE_INT: return static_cast<float>(i);
            case TYPE_INT64: return static_cast<float>(i64);
            case TYPE_BOOL: return b ? 1.0f : 0.0f;
            default: return 0.0f;
        }
    }
    bool AsBool() const {
        switch (type) {
            case TYPE_BOOL: return b;
            case TYPE_INT: return i != 0;
            case TYPE_INT64: return i64 != 0;
            default: return false;
        }
    }
    std::wstring AsString() const { return type == TYPE_STRING || type == TYPE_NAME ? s : std::wstring(); }
    // A float table; a colour reads as its three channels.
    std::vector<float> AsFloatTab() const {
        if (type == TYPE_FLOAT_TAB) return fTab;
        if (type == TYPE_INT_TAB) return std::vector<float>(iTab.begin(), iTab.end());
        if (type == TYPE_RGBA || type == TYPE_POINT3) return {p[0], p[1], p[2]};
        return {};
    }

private:
    static int FloatToInt(float v) {
        if (!(v == v)) return 0;
        if (v >= 2147483647.0f) return 2147483647;
        if (v <= -2147483648.0f) return -2147483647 - 1;
        return static_cast<int>(v);
    }
};
