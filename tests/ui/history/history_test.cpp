// Adding, pruning, selection, deletion and the reload of earlier runs.
#include <QRegularExpression>

#include "platform/maxscript/listener.h"
#include "platform/sdk/host_ui.h"
#include "platform/win32/win32.h"
#include "tests/ui/history/history_fixture.h"
#include "ui/Prompts.h"
#include "ui/history/CacheImageEntry.h"

using namespace history_test;

namespace {

// Takes copies of the titles in history order. Such a snapshot stays usable after the entries
// themselves are deleted.
QStringList Titles(const History& h) {
    QStringList t;
    for (ImageEntry* e : h.Images()) t << e->Title();
    return t;
}

}  // namespace

TEST_F(HistoryTest, PruningHappensOnlyAfterASuccessfulFill) {
    Settings().maxHistorySize = 3;
    // WriteSet only puts files on disk. The history learns of a set when it is added, so the
    // fourth waits there until its turn.
    for (const char* stamp :
         {"260101_000000_001", "260101_000000_002", "260101_000000_003", "260101_000000_004"})
        WriteSet(QString::fromLatin1(stamp));
    for (int i = 1; i <= 3; ++i)
        ASSERT_NE(
            history->AddFromQuonCache(InFolder(QStringLiteral("Keldra2_260101_000000_00%1_0.quon").arg(i))),
            nullptr);
    // The state to compare with: the failed add must leave exactly this list, and later checks
    // name the survivors by it.
    const QStringList three = Titles(*history);

    // A set that cannot be read deletes nothing, and adds nothing.
    const QString bad = InFolder(QStringLiteral("Keldra2_260101_000000_009_0.quon"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a cache file");
    // Closed before the import, so that the text is on disk when the history reads it.
    f.close();
    EXPECT_EQ(history->AddFromQuonCache(bad), nullptr);
    EXPECT_EQ(Titles(*history), three);
    // The unreadable file itself is not cleaned away either.
    EXPECT_TRUE(QFile::exists(bad));

    // A fourth: the oldest goes (its file with it), the new one is image A.
    ASSERT_NE(history->AddFromQuonCache(InFolder(QStringLiteral("Keldra2_260101_000000_004_0.quon"))),
              nullptr);
    // Sets 1, 2, 3 plus 4 become 2, 3, 4, so the new entry stands at index 2, the last of three.
    EXPECT_EQ(Titles(*history),
              (QStringList{three[1], three[2], QStringLiteral("Keldra2_260101_000000_004_0.quon")}));
    EXPECT_FALSE(QFile::exists(InFolder(QStringLiteral("Keldra2_260101_000000_001_0.quon"))));
    EXPECT_EQ(history->IndexA(), 2);
    EXPECT_EQ(quon->ImageA(), history->Entry(2));

    // With discardLastImage the newest goes instead.
    Settings().discardLastImage = true;
    // The history holds 2, 3, 4 at this point. Adding 5 now pushes out 4 and leaves 2, 3, 5, while
    // the oldest stay.
    WriteSet(QStringLiteral("260101_000000_005"));
    ASSERT_NE(history->AddFromQuonCache(InFolder(QStringLiteral("Keldra2_260101_000000_005_0.quon"))),
              nullptr);
    EXPECT_EQ(Titles(*history),
              (QStringList{three[1], three[2], QStringLiteral("Keldra2_260101_000000_005_0.quon")}));
}

TEST_F(HistoryTest, SelectionErrorsAndNavigation) {
    // Pairs a call with the exact text of its error, so that both setters go through the same
    // check.
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    for (const Case& c :
         {Case{[&] { history->SetA(0); }, "Attempted to set image A when no images are stored."},
          Case{[&] { history->SetB(0); }, "Attempted to set image B when no images are stored."}}) {
        // Caught by hand because the message is compared as well as the type. The failure after
        // the call catches a setter that returns normally, and an exception of another type would
        // escape and fail the test.
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    for (int i = 1; i <= 3; ++i)
        history->AddFromQuonCache(WriteSet(QStringLiteral("260101_000000_00%1").arg(i)));
    // Three entries make 0 to 2 valid: -1 lies just below, 3 just above and 5 well beyond the
    // range.
    for (int bad : {-1, 3, 5}) {
        EXPECT_THROW(history->SetB(bad), std::invalid_argument);
        try {
            history->SetA(bad);
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Invalid image index.");
        }
    }
    // The lookup by index reports a bad index with another exception type than the setters do.
    EXPECT_THROW(history->GetImageID(3), std::out_of_range);
    EXPECT_EQ(history->GetImageID(1), history->Entry(1)->Elements().front().id);

    // Relies on the last add having made entry 2 image A and on the refused indices above having
    // left it there. Next does not wrap round at the end, nor does Previous at the start.
    history->SetA(IndexType::Next);  // on the last entry
    EXPECT_EQ(history->IndexA(), 2);
    history->SetA(IndexType::First);
    history->SetA(IndexType::Previous);
    EXPECT_EQ(history->IndexA(), 0);
    EXPECT_EQ(quon->ImageA(), history->Entry(0));
    history->SetB(IndexType::Last);
    EXPECT_EQ(history->IndexB(), 2);
    EXPECT_EQ(quon->ImageB(), history->Entry(2));
}

TEST_F(HistoryTest, AAndBKeepNamingTheirEntriesWhenOthersGo) {
    for (int i = 1; i <= 5; ++i)
        history->AddFromQuonCache(WriteSet(QStringLiteral("260101_000000_00%1").arg(i)));
    // A and B are remembered as pointers below, because their indices shift when entries in front
    // of them go while the entries stay the same.
    history->SetA(3);
    history->SetB(2);
    ImageEntry* a = history->Entry(3);
    ImageEntry* b = history->Entry(2);

    // Of entries 0 to 4 the first goes, so A moves from index 3 to 2 and B from 2 to 1.
    history->DeleteEntryExternal(0);  // before both
    EXPECT_EQ(history->Entry(history->IndexA()), a);
    EXPECT_EQ(history->Entry(history->IndexB()), b);
    // Four are left, and index 3 is the last of them, behind A at 2 and B at 1. Neither index has
    // to move.
    history->DeleteEntryExternal(3);  // after both
    EXPECT_EQ(history->Entry(history->IndexA()), a);
    EXPECT_EQ(history->Entry(history->IndexB()), b);
    EXPECT_EQ(quon->ImageA(), a);

    // The split view is switched on first, so that its end can be seen: without an image B there
    // is nothing to compare, and deleting B has to switch it off.
    quon->SetSplitActive(true);
    // B at index 1 goes and A slides from 2 to 1. The pointer b must not be followed from here on.
    history->DeleteEntryExternal(history->IndexB());  // B itself
    EXPECT_EQ(history->IndexB(), -1);
    EXPECT_EQ(quon->ImageB(), nullptr);
    EXPECT_FALSE(quon->SplitActive());
    EXPECT_EQ(history->Entry(history->IndexA()), a);

    // Deletes image A itself. Unlike B, A does not become empty while an entry is left: it passes
    // to the one remaining, at index 0.
    history->DeleteCurrentEntry();
    EXPECT_EQ(history->Count(), 1);
    EXPECT_EQ(history->IndexA(), 0);
    EXPECT_EQ(quon->ImageA(), history->Entry(0));
}

TEST_F(HistoryTest, DeleteAllAsksAndCancelKeepsEverything) {
    for (int i = 1; i <= 2; ++i)
        history->AddFromQuonCache(WriteSet(QStringLiteral("260101_000000_00%1").arg(i)));
    // The question goes to the host's dialog service, which answers headless.
    ResetPrompts();
    ScriptedDialogService* dialogs = GetScriptedDialogService();
    dialogs->Clear();
    // The answer has to be waiting before the call, because DeleteAllEntries(false) asks and acts
    // on the answer before it returns.
    dialogs->PushMessageAnswer(IDCANCEL);
    history->DeleteAllEntries(false);
    ASSERT_EQ(dialogs->MessageCalls().size(), 1u);
    EXPECT_EQ(dialogs->MessageCalls()[0].text, L"Delete all history images?");
    // The mask keeps only the icon bits of the message box type, so the choice of buttons does not
    // matter to this check.
    EXPECT_EQ(dialogs->MessageCalls()[0].type & 0xF0u, unsigned(MB_ICONWARNING));
    EXPECT_EQ(history->Count(), 2);
    // Cancel must spare the files as well as the entries.
    EXPECT_EQ(FilesInFolder().size(), 2);

    dialogs->PushMessageAnswer(IDOK);
    // After OK everything goes together: entries, their files, both indices and the viewer's
    // image.
    history->DeleteAllEntries(false);
    EXPECT_EQ(history->Count(), 0);
    EXPECT_EQ(history->IndexA(), -1);
    EXPECT_EQ(history->IndexB(), -1);
    EXPECT_TRUE(FilesInFolder().isEmpty());
    EXPECT_EQ(quon->ImageA(), nullptr);
    dialogs->Clear();
}

TEST_F(HistoryTest, ReloadKeepsTheNewestInNameOrderUnloaded) {
    QStringList stamps;
    // Padded to two digits so that name order equals number order: 7 gives "260101_000007_000".
    // Without the padding 10 would sort before 9.
    for (int i = 0; i < 30; ++i)
        stamps << QStringLiteral("260101_0000%1_000").arg(i, 2, 10, QLatin1Char('0'));
    // Written out of order: the listing decides.
    for (int i = 29; i >= 0; --i)
        WriteSet(stamps[i], i == 29 ? std::vector<int>{0, 1, 2} : std::vector<int>{0});
    history->LoadExistingHistory();
    ASSERT_EQ(history->Count(), 25);
    for (int i = 0; i < 25; ++i) {
        ImageEntry* e = history->Entry(i);
        // 30 sets with 25 kept means the first five are skipped: entry 0 is stamp 5 and entry 24
        // is stamp 29.
        EXPECT_EQ(e->Title(), QStringLiteral("Keldra2_%1_0.quon").arg(stamps[i + 5]));
        for (const RenderElement& el : e->Elements()) EXPECT_EQ(KeldraUnloadImage(el.id), 1);
    }
    // The three files of the newest set came back as elements of one entry.
    EXPECT_EQ(history->Entry(24)->Elements().size(), 3u);
    // The culled ones stay on disk.
    EXPECT_TRUE(QFile::exists(InFolder(QStringLiteral("Keldra2_%1_0.quon").arg(stamps[0]))));
}

TEST_F(HistoryTest, DamagedTruncatedAndForeignFilesStartCleanly) {
    // Two sound sets. The second also supplies the bytes from which the broken files are made.
    const QString good = WriteSet(QStringLiteral("260101_000000_001"), {0, 1});
    const QString second = WriteSet(QStringLiteral("260101_000000_003"));
    QByteArray whole;
    {
        QFile in(second);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        whole = in.readAll();
    }
    // The file is closed when the lambda returns, so its bytes are on disk before the reload. A
    // failed assertion in here leaves only the lambda.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile out(InFolder(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };
    write(QStringLiteral("Keldra2_260101_000000_002_0.quon"), whole.left(whole.size() / 2));  // truncated
    QByteArray damaged = whole;
    // Keeps the first 16 bytes and the length, then changes bytes 16, 23, 30 and so on. XOR with a
    // value other than zero changes each byte it touches.
    for (qsizetype i = 16; i < damaged.size(); i += 7) damaged[i] = char(damaged[i] ^ 0x5A);
    write(QStringLiteral("Keldra2_260101_000000_004_0.quon"), damaged);
    // The name has the usual beginning and end but no stamp, and the content is of another kind.
    // The length is given, so exactly these seven bytes are written.
    write(QStringLiteral("Keldra2_foreign_0.quon"), QByteArray("PNG\r\n\x1a\n", 7));
    // A file with nothing in it at all.
    write(QStringLiteral("Keldra2_260101_000000_005_0.quon"), QByteArray());
    // Does not follow the naming of the cache files; it is there to be left alone, and no message
    // about it is expected below.
    write(QStringLiteral("holiday.jpg"), QByteArray("JFIF"));
    // A damaged element of a good set is left out, the set kept.
    write(QStringLiteral("Keldra2_260101_000000_001_2.quon"), whole.left(40));
    // Taken after the last write, so it holds the broken and foreign files too. The reload may
    // skip them but not remove them.
    const QStringList before = FilesInFolder();

    Logger::SetLoggingMode(0);
    // Cleared just before the reload, so that what is heard afterwards comes from it.
    the_listener->Clear();
    history->LoadExistingHistory();
    // The four sets with a bad main file give no entry, which leaves stamps 001 and 003.
    ASSERT_EQ(history->Count(), 2);
    EXPECT_EQ(history->Entry(0)->Title(), QFileInfo(good).fileName());
    // Offsets 0 and 1 are kept, and the cut file at offset 2 is dropped without costing the set.
    EXPECT_EQ(history->Entry(0)->Elements().size(), 2u);
    EXPECT_EQ(history->Entry(1)->Title(), QFileInfo(second).fileName());
    EXPECT_EQ(FilesInFolder(), before) << "nothing deleted";
    const QString heard = QString::fromStdWString(the_listener->Text());
    for (const char* name :
         {"Keldra2_260101_000000_002_0.quon", "Keldra2_260101_000000_004_0.quon", "Keldra2_foreign_0.quon",
          "Keldra2_260101_000000_005_0.quon", "Keldra2_260101_000000_001_2.quon"})
        EXPECT_TRUE(
            heard.contains(QStringLiteral("Failed to load file: ") + InFolder(QString::fromLatin1(name))))
            << name << "\n"
            << heard.toStdString();
}

TEST_F(HistoryTest, DisposingDeletesOnlyTheHistorysOwnFiles) {
    // A set opened from another folder: its files are the user's.
    const QString elsewhere = folder + QStringLiteral("_elsewhere");
    // A folder beside the history folder, not inside it. TearDown does not reach it, so the test
    // removes it itself at the end.
    QDir().mkpath(elsewhere);
    const QString outside = QDir(elsewhere).filePath(QStringLiteral("Keldra2_260101_000000_001_0.quon"));
    WriteCache(outside);
    WriteCache(QDir(elsewhere).filePath(QStringLiteral("Keldra2_260101_000000_001_1.quon")), 1, "Element");
    const QString inside = WriteSet(QStringLiteral("260101_000000_002"));
    ASSERT_NE(history->AddFromQuonCache(outside), nullptr);
    ASSERT_NE(history->AddFromQuonCache(inside), nullptr);
    // The id has to be read while the entry exists; afterwards it serves to ask for the record.
    const int outsideId = history->GetImageID(0);
    // With true no question is asked. Both entries go, but only the file in the history's own
    // folder goes with them.
    history->DeleteAllEntries(true);
    EXPECT_EQ(GetDepth(outsideId), 0) << "the record is gone";
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(QFile::exists(inside));
    QDir(elsewhere).removeRecursively();
}

TEST_F(HistoryTest, CacheNamesCarryTheEntrysStampAndTheElementOffset) {
    Render(2);
    history->AddLiveEntry(QStringLiteral("scene.max"), nullptr, QVariant());
    ImageEntry* e = history->Entry(0);
    e->CloseLive();
    ASSERT_EQ(e->Elements().size(), 3u);
    const QString stem = InFolder(QStringLiteral("Keldra2_") + e->TimeStamp());
    // Six digits, six digits and three digits, as in 260101_000000_001.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d{6}_\\d{6}_\\d{3}$")).match(e->TimeStamp()).hasMatch());
    EXPECT_EQ(e->Elements()[0].filename, stem + QStringLiteral("_0.quon"));
    EXPECT_EQ(e->Elements()[1].filename, stem + QStringLiteral("_1.quon"));
    EXPECT_EQ(e->Elements()[2].filename, stem + QStringLiteral("_2.quon"));
    // The name needs no element at that offset: the entry has three, and 105 still gets the same
    // stem.
    EXPECT_EQ(e->GetUniqueFilename(105), stem + QStringLiteral("_105.quon"));
    for (const RenderElement& el : e->Elements()) EXPECT_TRUE(QFile::exists(el.filename));

    // Entries made within the same millisecond still get their own stems and ids.
    CacheImageEntry x(history.get()), y(history.get());
    EXPECT_NE(x.TimeStamp(), y.TimeStamp());
    EXPECT_NE(x.Elements().front().id, y.Elements().front().id);
    EXPECT_NE(x.Elements().front().id, e->Elements().front().id);
}
