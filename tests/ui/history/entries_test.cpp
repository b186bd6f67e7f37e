// Render and bake entries, the live entry, and what entries tell stamps and scripts.
#include <QSignalSpy>
#include <QTest>

#include "engine/host/script_runner.h"
#include "engine/store/live_buffer.h"
#include "platform/maxscript/maxscript.h"
#include "platform/sdk/scene.h"
#include "tests/ui/history/history_fixture.h"
#include "ui/history/BakeImageEntry.h"
#include "ui/history/RenderImageEntry.h"
#include "ui/history/RendererType.h"

using namespace history_test;

TEST_F(HistoryTest, ARenderWithTwoElementsBecomesOneEntryThatClosesIntoCopies) {
    Render(2);
    // The property list arrives as the text of a script array; the parser drops the # before each
    // name.
    history->AddRenderer(7, QStringLiteral("Default Scanline Renderer"),
                         QStringLiteral("#(#antiAliasing, #filterMaps)"));
    // The map's key is the id as text, and the value is a QObject pointer inside a QVariant, hence
    // the two-step cast.
    RendererType* rt =
        qobject_cast<RendererType*>(history->RenderersMap().value(QStringLiteral("7")).value<QObject*>());
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->PropertyNames(),
              (QStringList{QStringLiteral("antiAliasing"), QStringLiteral("filterMaps")}));
    history->AddLiveEntry(QStringLiteral("scene.max"), rt, QVariant(42));
    ASSERT_EQ(history->Count(), 1);
    ImageEntry* e = history->Entry(0);
    EXPECT_TRUE(e->IsRendering());
    EXPECT_EQ(history->LiveEntry(), e);
    EXPECT_EQ(quon->ImageA(), e);
    EXPECT_EQ(e->Width(), kW);
    EXPECT_EQ(e->RendererName(), QStringLiteral("Default Scanline Renderer"));
    // The list keeps one place per property name even when no value is available, so names and
    // values stay aligned by index.
    EXPECT_EQ(e->RendererValues(), (QStringList{QString(), QString()}));
    EXPECT_EQ(e->RendererInstance(), QVariant(42));
    ASSERT_EQ(e->Elements().size(), 3u);
    EXPECT_EQ(e->Elements()[1].name, QStringLiteral("Diffuse"));
    EXPECT_EQ(e->Elements()[2].type, ElementType::RenderElement);
    // The RE: prefix is added only in this list; the element's own name stays bare.
    EXPECT_EQ(e->ElementNames(), (QStringList{QStringLiteral("Main"), QStringLiteral("RE:Diffuse"),
                                              QStringLiteral("RE:Specular")}));

    e->CloseLive();
    EXPECT_FALSE(e->IsRendering());
    EXPECT_EQ(history->LiveEntry(), nullptr);
    for (const RenderElement& el : e->Elements())
        EXPECT_TRUE(QFile::exists(el.filename)) << el.name.toStdString();
    // Closing again changes nothing.
    e->CloseLive();
    EXPECT_EQ(e->Elements().size(), 3u);
}

TEST_F(HistoryTest, TheRenderThatEndsIsTheOneThatWasRendering) {
    history->AddFromQuonCache(WriteSet(QStringLiteral("260101_000000_001")));
    Render();
    history->AddLiveEntry(QStringLiteral("scene.max"), nullptr, QVariant());
    ImageEntry* live = history->Entry(1);
    // The user looks at the older image meanwhile; the script closes image A.
    history->SetA(0);
    // Image A is now the cached entry, which is not rendering. The call must be passed on to the
    // live entry, or the render would stay open for good.
    quon->ImageA()->CloseLive();
    EXPECT_FALSE(live->IsRendering());
    EXPECT_TRUE(QFile::exists(live->Elements().front().filename));
    EXPECT_EQ(history->LiveEntry(), nullptr);
}

TEST_F(HistoryTest, RenderTimeEstimateFollowsStages) {
    Render();
    history->AddLiveEntry(QString(), nullptr, QVariant());
    auto* e = static_cast<RenderImageEntry*>(history->Entry(0));
    EXPECT_EQ(e->EstimatedTimeString(), QString());
    const QDateTime start = e->RenderStartTimeDT();
    // The second argument is the percentage of the current stage. This stage starts 20 s into the
    // render; at 30 s, 40 percent took 10 s, so the stage needs 10 / 0.4 = 25 s and the total is
    // 20 + 25 = 45 s.
    e->UpdateEstimatedRenderTime(start.addSecs(20), 0);  // the first stage starts
    e->UpdateEstimatedRenderTime(start.addSecs(30), 40);
    EXPECT_EQ(e->EstimatedRenderTime(), 20000 + 25000);
    EXPECT_EQ(e->EstimatedTimeString(), QStringLiteral("00:00:45"));
    e->UpdateEstimatedRenderTime(start.addSecs(50), 90);
    // A fall from 90 to 5 marks a new stage, and until it advances the estimate is the 60 s
    // elapsed. Ten seconds later 50 percent is reached: 10 / 0.5 = 20 s for the stage, counted
    // from 0 percent and not from 5.
    e->UpdateEstimatedRenderTime(start.addSecs(60), 5);  // a new stage
    EXPECT_EQ(e->EstimatedRenderTime(), 60000);
    e->UpdateEstimatedRenderTime(start.addSecs(70), 50);
    EXPECT_EQ(e->EstimatedRenderTime(), 60000 + 20000);
}

namespace {

// The bake dialog's bitmap (curBM) as the script hands it over, and a node
// whose bake elements get their bitmaps when the test says so.
struct Bake {
    Bake(Interface* ip, const char* nodeName) {
        node = ip->CreateNode(QString::fromLatin1(nodeName).toStdWString());
        for (const wchar_t* n : {L"CompleteMap", L"NormalsMap"}) {
            // The node's bake properties receive the element; the vector only remembers the
            // pointers, in bake order, for Give and the destructor.
            auto* e = new MaxBakeElement(n, true);
            node->BakeProperties()->AddBakeElement(e);
            elements.push_back(e);
        }
        ip->SelectNode(node);
        // Stands in for script execution: it acts on the one text that hands over curBM and
        // reports success for all others without running them. The lambda captures this, so the
        // object must stay at its address while the runner is installed.
        Keldra2::SetScriptRunner([this](const std::wstring& text, bool, FPValue*) {
            if (text == L"Keldra2.SetTempValue ::curBM") Keldra2::SetKeptTempBitmap(curBM);
            return true;
        });
    }
    ~Bake() {
        // The runner goes first because it refers to this object. The kept bitmap and the elements
        // then drop their pointers before the bitmaps are deleted, so none of them is left
        // pointing at freed memory.
        Keldra2::SetScriptRunner(nullptr);
        Keldra2::SetKeptTempBitmap(nullptr);
        for (MaxBakeElement* e : elements) e->SetBitmap(nullptr);
        for (Bitmap* bm : bitmaps) bm->DeleteThis();
    }
    // Hands the bitmap to this object, which deletes it in the destructor; callers must not delete
    // it themselves.
    Bitmap* Own(Bitmap* bm) {
        bitmaps.push_back(bm);
        return bm;
    }
    void Give(int element) { elements[static_cast<size_t>(element)]->SetBitmap(Own(Plain(0.5f))); }
    INode* node;
    std::vector<MaxBakeElement*> elements;
    std::vector<Bitmap*> bitmaps;
    Bitmap* curBM = nullptr;
};

}  // namespace

TEST_F(HistoryTest, ABakeWhoseElementsAppearLateJoinsAtTheTickThatFindsThem) {
    Bake bake(ip, "LateBake");
    bake.curBM = bake.Own(Plain(0.2f));
    bake.Give(1);  // the first element has no bitmap yet
    // While an element lacks its bitmap, the new entry is reachable only through PendingBake and
    // is not counted in the history.
    history->AddLiveBake(QStringLiteral("bake.max"), nullptr, QVariant());
    BakeImageEntry* e = history->PendingBake();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(history->Count(), 0);
    EXPECT_TRUE(e->Waiting());

    // The poll runs on this thread's event loop.
    QTest::qWait(700);
    EXPECT_TRUE(e->Waiting());
    EXPECT_EQ(history->Count(), 0);

    bake.Give(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return history->Count() == 1; }, 3000));
    EXPECT_FALSE(e->Waiting());
    EXPECT_EQ(quon->ImageA(), e);
    // The retry took only what was missing: each element once, in bake order, own files.
    ASSERT_EQ(e->Elements().size(), 3u);
    EXPECT_EQ(e->Elements()[1].name, QStringLiteral("CompleteMap"));
    EXPECT_EQ(e->Elements()[2].name, QStringLiteral("NormalsMap"));
    EXPECT_NE(e->Elements()[1].filename, e->Elements()[2].filename);
    EXPECT_EQ(e->ElementNames()[2], QStringLiteral("RTT:NormalsMap"));

    history->CloseImage();
    EXPECT_EQ(history->Count(), 1);
    EXPECT_FALSE(e->IsRendering());
    for (const RenderElement& el : e->Elements()) EXPECT_TRUE(QFile::exists(el.filename));
}

TEST_F(HistoryTest, ABakeThatEndsBeforeItsImagesLeavesNothing) {
    Bake bake(ip, "EarlyBake");
    history->AddLiveBake(QStringLiteral("bake.max"), nullptr, QVariant());
    ASSERT_NE(history->PendingBake(), nullptr);
    // Neither curBM nor an element bitmap was ever supplied, so the pending entry is dropped. A
    // bake that has already joined stays in the history when it is closed.
    history->CloseImage();
    EXPECT_EQ(history->Count(), 0);
    EXPECT_EQ(history->PendingBake(), nullptr);
    EXPECT_TRUE(FilesInFolder().isEmpty());
}

TEST_F(HistoryTest, ValuesForStampsAndScripts) {
    history->AddFromQuonCache(WriteSet(QStringLiteral("260101_000000_001"), {0, 1}));
    ImageEntry* e = history->Entry(0);
    e->SetTitle(QStringLiteral("Hero shot"));
    struct Case {
        const char* key;
        QString value;
    } cases[] = {{"WIDTH", QStringLiteral("8")},
                 {"height", QStringLiteral("6")},
                 {"Depth", QStringLiteral("32")},
                 {"PixelAspect", QStringLiteral("1")},
                 {"title", QStringLiteral("Hero shot")},
                 {"ActiveElement", QStringLiteral("Main")},
                 {"RenderTimeString", QStringLiteral("00:00:00")},
                 {"Sharpness", QString()}};
    // Keys match regardless of case, and an unknown key gives an empty string instead of an error.
    for (const Case& c : cases) EXPECT_EQ(e->GetValue(QString::fromLatin1(c.key)), c.value) << c.key;
    quon->SetActiveElement(1);
    EXPECT_EQ(e->GetValue(QStringLiteral("activeelement")), QStringLiteral("Element"));
    EXPECT_EQ(e->CurrentElementName(), QStringLiteral("Element"));

    // The current time is passed in, so the results do not depend on the clock. Units are cut, not
    // rounded: 90 s is 1 minute, 150 s is 2 minutes, 150 minutes are 2 hours. A count of one takes
    // the singular.
    const QDateTime t = e->RenderStartTimeDT();
    EXPECT_EQ(e->RelativeTimeString(t.addSecs(30)), QStringLiteral("30 seconds ago"));
    EXPECT_EQ(e->RelativeTimeString(t.addSecs(90)), QStringLiteral("1 minute ago"));
    EXPECT_EQ(e->RelativeTimeString(t.addSecs(150)), QStringLiteral("2 minutes ago"));
    EXPECT_EQ(e->RelativeTimeString(t.addSecs(3700)), QStringLiteral("1 hour ago"));
    EXPECT_EQ(e->RelativeTimeString(t.addSecs(150 * 60)), QStringLiteral("2 hours ago"));
    EXPECT_EQ(e->FilmStripInfo(t.addSecs(5)),
              QStringLiteral("Keldra2_260101_000000_001_0.quon\n8x6\n5 seconds ago"));
}

TEST_F(HistoryTest, StampExpressionsStayInsideTheirExecute) {
    // No replacement runner may be active, because the expressions have to be really executed
    // here.
    Keldra2::SetScriptRunner(nullptr);
    ASSERT_TRUE(ExecuteMAXScriptScript(L"global keldraHistoryProbe = 5", true, nullptr));
    history->AddFromQuonCache(WriteSet(QStringLiteral("260101_000000_001")));
    ImageEntry* e = history->Entry(0);
    // The backslash is escaped as well as the quote, so a\"b turns into a\\\"b within the
    // template's string. The surrounding try turns a failing expression into "Unknown".
    EXPECT_EQ(ImageEntry::MaxScriptTemplate(QStringLiteral("a\\\"b")),
              QStringLiteral("try((execute \"a\\\\\\\"b\") as string)catch(\"Unknown\")"));
    EXPECT_EQ(e->GetMaxScriptValue(QStringLiteral("keldraHistoryProbe * 2")), QStringLiteral("10"));
    // A Boolean result is given as on, not as true.
    EXPECT_EQ(e->GetMaxScriptValue(QStringLiteral("1 == 1")), QStringLiteral("on"));
    EXPECT_EQ(e->GetMaxScriptValue(QStringLiteral("\"x\" + \"y\"")), QStringLiteral("xy"));
    // A backslash before a quote would close the template's string, and what
    // follows would run outside the restriction.
    for (const char* hostile : {"\\\") + (keldraHistoryProbe = 9) as string + (\\\"",
                                "\\\"; keldraHistoryProbe = 8; \\\"", "keldraHistoryProbe = 7"}) {
        // The returned text does not matter, only whether the global is still 5 afterwards. The
        // last string contains no quotes, so it tests the restriction of execute itself rather
        // than the escaping.
        e->GetMaxScriptValue(QString::fromLatin1(hostile));
        FPValue v;
        ASSERT_TRUE(ExecuteMAXScriptScript(L"keldraHistoryProbe", true, &v));
        EXPECT_EQ(v.AsInt(), 5) << hostile;
    }
}
