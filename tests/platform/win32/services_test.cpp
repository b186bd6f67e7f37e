/*
 * Exercises the Win32 service calls outside windowing: clipboard, global memory, registry, timer
 * and last error. Clipboard data goes in through the Win32 calls and is read back as a Qt image,
 * as a bitmap and as a packed DIB, so the same few pixels are followed through each format. The
 * registry test writes to a file in a temporary folder, loads that file again and then takes the
 * keys apart. Order matters in both: the clipboard must be open to be read or filled, and a
 * registry key can be deleted once its subkeys are gone.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/win32/hostwin.h"
#include "platform/win32/win32.h"

TEST(Clipboard, DibInBitmapAndDibOut) {
    // A 3 x 2 image with a distinct pixel in each corner, put in as a 24-bit DIB.
    const int w = 3, h = 2, stride = 12;
    // Rows are padded to four bytes: 3 pixels of 3 bytes make 9, rounded up to the stride of 12,
    // so 24 bytes follow the header.
    std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER) + stride * h, 0);
    BITMAPINFOHEADER hdr;
    hdr.biWidth = w;
    hdr.biHeight = h;  // bottom-up: the first row in memory is the bottom one
    hdr.biBitCount = 24;
    std::memcpy(dib.data(), &hdr, sizeof hdr);
    BYTE* rows = dib.data() + sizeof hdr;
    rows[0] = 1, rows[1] = 2, rows[2] = 3;                                  // bottom-left, B G R
    // The second row in memory is the top one, and its third pixel starts 2 * 3 = 6 bytes in.
    rows[stride + 6] = 200, rows[stride + 7] = 100, rows[stride + 8] = 50;  // top-right

    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr));  // one opener at a time
    EXPECT_TRUE(EmptyClipboard());
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, dib.size());
    std::memcpy(GlobalLock(mem), dib.data(), dib.size());
    GlobalUnlock(mem);
    // On success the clipboard owns the block, so it is not freed here. The refused block further
    // down stays with the caller, who frees it.
    EXPECT_NE(SetClipboardData(CF_DIB, mem), nullptr);
    ASSERT_TRUE(CloseClipboard());

    QImage img = hostwin::ClipboardImage();
    ASSERT_EQ(img.size(), QSize(3, 2));
    // QImage counts rows from the top, so the bottom-left pixel is (0, 1), and its bytes 1, 2, 3
    // in B G R order read as red 3, green 2, blue 1.
    EXPECT_EQ(QColor(img.pixel(0, 1)), QColor(3, 2, 1));
    EXPECT_EQ(QColor(img.pixel(2, 0)), QColor(50, 100, 200));

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr);  // not open
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Only a DIB was put in, so the bitmap has to be made from it on request.
    HBITMAP bm = GetClipboardData(CF_BITMAP);
    ASSERT_NE(bm, nullptr);
    BITMAP info;
    ASSERT_EQ(GetObjectW(bm, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);
    BITMAPINFO bi{};
    bi.bmiHeader.biBitCount = 32;
    // Without a buffer the call fills in the header: 3 pixels * 4 bytes * 2 rows = 24 bytes.
    EXPECT_EQ(GetDIBits(GetDC(nullptr), bm, 0, 2, nullptr, &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(bi.bmiHeader.biSizeImage, 24u);
    std::vector<BYTE> px(24);
    ASSERT_EQ(GetDIBits(GetDC(nullptr), bm, 0, 2, px.data(), &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(px[0], 1);    // bottom-left blue
    EXPECT_EQ(px[2], 3);    // bottom-left red
    EXPECT_EQ(px[3], 255);  // opaque
    // Second row at byte 12, third pixel 2 * 4 = 8 further on: the blue of the top-right corner.
    EXPECT_EQ(px[12 + 8], 200);
    bi.bmiHeader.biBitCount = 16;
    EXPECT_EQ(GetDIBits(GetDC(nullptr), bm, 0, 2, px.data(), &bi, DIB_RGB_COLORS), 0);  // unsupported depth

    // The DIB went in with 24 bits and comes out with 32, still bottom-up, so byte 2 after the
    // header is the bottom-left red.
    auto* packed = static_cast<const BYTE*>(GlobalLock(GetClipboardData(CF_DIB)));
    ASSERT_NE(packed, nullptr);
    BITMAPINFOHEADER out;
    std::memcpy(&out, packed, sizeof out);
    EXPECT_EQ(out.biBitCount, 32);
    EXPECT_EQ(out.biHeight, 2);
    EXPECT_EQ(packed[sizeof out + 2], 3);
    ASSERT_TRUE(CloseClipboard());

    // A 32-bit DIB may carry a colour table before its rows.
    {
        BITMAPINFOHEADER h32;
        h32.biWidth = 1;
        h32.biHeight = -1;  // top-down
        h32.biBitCount = 32;
        h32.biClrUsed = 2;
        // Two colour table entries of 4 bytes come before the single pixel. A reader that did not
        // skip them would take their zeros for the pixel.
        std::vector<BYTE> d(sizeof h32 + 8 + 4, 0);
        std::memcpy(d.data(), &h32, sizeof h32);
        BYTE px4[4] = {10, 20, 30, 40};
        std::memcpy(d.data() + sizeof h32 + 8, px4, 4);
        HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, d.size());
        std::memcpy(GlobalLock(m), d.data(), d.size());
        ASSERT_TRUE(OpenClipboard(nullptr));
        ASSERT_TRUE(EmptyClipboard());
        ASSERT_NE(SetClipboardData(CF_DIB, m), nullptr);
        CloseClipboard();
        QImage one = hostwin::ClipboardImage();
        ASSERT_EQ(one.size(), QSize(1, 1));
        // The fourth byte counts as alpha in a 32-bit DIB: B G R A of 10, 20, 30, 40 keeps its 40.
        EXPECT_EQ(one.pixel(0, 0), qRgba(30, 20, 10, 40));
    }

    // Text both ways; a DIB that claims more rows than it has is refused.
    hostwin::SetClipboardText(L"Keldra \u00e9");
    ASSERT_TRUE(OpenClipboard(nullptr));
    auto* text = static_cast<const wchar_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text), L"Keldra \u00e9");
    HGLOBAL shortDib = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + 4);
    // This header still claims 3 x 2 pixels at 24 bits, which need 24 bytes, but only 4 follow it.
    std::memcpy(GlobalLock(shortDib), &hdr, sizeof hdr);
    EXPECT_EQ(SetClipboardData(CF_DIB, shortDib), nullptr);
    GlobalFree(shortDib);
    CloseClipboard();
}

TEST(Registry, ValuesPersistAndReadBack) {
    QTemporaryDir dir;
    // The cfg folder does not exist yet, so writing the file has to create it.
    std::string file = dir.filePath("cfg/registry.txt").toStdString();
    hostwin::SetRegistryFile(file);

    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Keldra", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Keldra", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    DWORD bits = 0x15;
    ASSERT_EQ(RegSetValueExW(k, L"CCRollouts", 0, REG_DWORD, reinterpret_cast<BYTE*>(&bits), 4),
              ERROR_SUCCESS);
    // The text holds a tab as well as backslashes, and both must survive being stored in the file.
    std::wstring path = L"C:\\Tools\\Edit\tor.exe";
    // The empty name is the key's default value, which the queries below reach with a null name.
    // The size is in bytes and includes the terminator.
    ASSERT_EQ(RegSetValueExW(k, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_TRUE(std::filesystem::exists(file));

    // Read back from the file, names compared without regard to case.
    hostwin::SetRegistryFile(file);
    // A trailing backslash in the path is accepted too.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\KELDRA\\", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD type = 0, value = 0, size = sizeof value;
    ASSERT_EQ(RegQueryValueExW(k, L"ccrollouts", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 0x15u);
    DWORD need = 0;
    // A null buffer asks for the size alone, which then serves as the reference for the next two
    // calls.
    ASSERT_EQ(RegQueryValueExW(k, nullptr, nullptr, &type, nullptr, &need), ERROR_SUCCESS);
    std::vector<wchar_t> buf(2);
    DWORD tooSmall = sizeof(wchar_t) * 2;
    // Two characters are too few: the call reports ERROR_MORE_DATA and still sets the size to what
    // is needed, so a caller can grow its buffer and try again.
    EXPECT_EQ(RegQueryValueExW(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &tooSmall),
              ERROR_MORE_DATA);
    EXPECT_EQ(tooSmall, need);
    buf.resize(need / sizeof(wchar_t));
    ASSERT_EQ(RegQueryValueExW(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &need),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buf.data()), path);
    EXPECT_EQ(RegQueryValueExW(k, L"Missing", nullptr, &type, nullptr, &need), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(k, L"CCROLLOUTS"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(k, L"CCRollouts", nullptr, &type, nullptr, &need), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE"), ERROR_ACCESS_DENIED);  // has a subkey
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Keldra"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Keldra", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);

    // The processor key comes from the system.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0,
                            KEY_READ, &k),
              ERROR_SUCCESS);
    if (std::ifstream("/proc/cpuinfo")) {
        size = 0;
        EXPECT_EQ(RegQueryValueExW(k, L"ProcessorNameString", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        // More than one character's worth of bytes means that the name is not just a terminator.
        EXPECT_GT(size, sizeof(wchar_t));
    }
    RegCloseKey(k);
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

TEST(SystemCalls, TimerAndLastError) {
    DWORD a = timeGetTime();
    Sleep(15);
    DWORD b = timeGetTime();
    // The unsigned difference stays right when the counter wraps between the two readings, and 14
    // leaves a millisecond of slack.
    EXPECT_GE(b - a, 14u);
    SetLastError(ERROR_MORE_DATA);
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_GT(GetDoubleClickTime(), 0u);
    RECT work;
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_GT(work.right, work.left);
    HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, 16);
    EXPECT_EQ(GlobalSize(m), 16u);
    EXPECT_EQ(GlobalFree(m), nullptr);
    // The handle is stale by now, so the lock has to recognise that and return null.
    EXPECT_EQ(GlobalLock(m), nullptr);  // freed
}
