/*
 * Checks the key map collections: a TKeyMaps holds named maps, each map holds keys, and each key
 * has a name, caption, shortcut and two switches. The tests follow these through saving to XML,
 * lookup by name, copying between owned and free-standing objects, and change notices. Two rules
 * run through them: a caption that equals the name is treated as not set, and a setter given the
 * present value stays silent.
 */
#include <gtest/gtest.h>

#include "base/KeyMaps.h"
#include "base/wdXmlUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/xml/zrXML.h"

namespace {

// Counts the collection's updates.
struct TCountingMaps : TKeyMaps {
  TCountingMaps() : TKeyMaps(nullptr) {
    OnUpdate = [this](TCollection*, TCollectionItem*) { ++updates; };
  }
  int updates = 0;
};

TEST(KeyMaps, CaptionEqualToNameIsNotStored) {
  TKeyMap map;
  TKey* key = map.Keys().Add("actOpen");
  key->SetCaption("actOpen");
  EXPECT_FALSE(key->CaptionStored());
  EXPECT_EQ(key->Caption(), "actOpen");
  key->SetShortCut(0x4000 | 'O'); // Ctrl+O
  auto doc = CreateXmlDocument("Key");
  SaveObject(doc->DocumentElement(), key);
  std::string xml = doc->XML();
  // CaptionStored() is false, so the saved element must not mention Caption at all.
  EXPECT_EQ(xml.find("Caption"), std::string::npos) << xml;
  EXPECT_NE(xml.find("ShortCut"), std::string::npos) << xml;

  key->SetCaption("&Open...");
  EXPECT_TRUE(key->CaptionStored());
  // Saves into the same element again, and the load below has to find the new caption there.
  SaveObject(doc->DocumentElement(), key);
  EXPECT_NE(doc->XML().find("&amp;Open..."), std::string::npos) << doc->XML();

  TKey back;
  back.SetName("actOpen");
  LoadObject(doc->DocumentElement(), &back);
  EXPECT_EQ(back.Caption(), "&Open...");
  EXPECT_EQ(back.ShortCut(), 0x4000 | 'O');
  EXPECT_TRUE(back.Enabled());
  EXPECT_TRUE(back.Visible());
}

TEST(KeyMaps, SettersNotifyOnlyOnChange) {
  TCountingMaps maps;
  TKeyMap* map = maps.Add();
  map->SetName("Default");
  int before = maps.updates;
  // Counts notices at the override and still calls TKeys::Update, so the collection behaves as
  // usual.
  struct TKeysCount : TKeys {
    using TKeys::TKeys;
    void Update(TCollectionItem* item) override {
      TKeys::Update(item);
      ++count;
    }
    int count = 0;
  } counted;
  TKey* k = counted.Add("actSave");
  // Add with a name gives one notice, not one for the new item and another for naming it.
  EXPECT_EQ(counted.count, 1);
  k->SetName("actSave");
  // An unset caption reads as the name, so this sets what is already there.
  k->SetCaption("actSave"); // equal to the caption as read
  k->SetShortCut(0);
  k->SetEnabled(true);
  k->SetVisible(true);
  EXPECT_EQ(counted.count, 1);
  k->SetCaption("Save");
  k->SetCaption("Save");
  k->SetShortCut(5);
  k->SetShortCut(5);
  k->SetEnabled(false);
  k->SetEnabled(false);
  // One from Add plus one for each real change: caption, shortcut and enabled. The repeated calls
  // add nothing.
  EXPECT_EQ(counted.count, 4);
  map->SetName("Default");
  EXPECT_EQ(maps.updates, before);
  map->SetName("Other");
  EXPECT_EQ(maps.updates, before + 1);
}

TEST(KeyMaps, FindIsCaseSensitiveAndByNameRaises) {
  TKeys keys;
  keys.Add("actOpen");
  EXPECT_EQ(keys.Find("ACTOPEN"), nullptr);
  // Need adds a key when it finds none. As names are case-sensitive, "ACTOPEN" becomes a second
  // key, and asking again returns that same one.
  TKey* second = keys.Need("ACTOPEN");
  EXPECT_EQ(keys.Count(), 2);
  EXPECT_EQ(keys.Need("ACTOPEN"), second);
  EXPECT_EQ(keys.ByName("actOpen"), keys.Items(0));
  try {
    keys.ByName("actMissing");
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_EQ(std::string(e.what()), "Items named actMissing not found");
  }

  TKey source;
  source.SetName("whatever");
  source.SetCaption("Print");
  source.SetShortCut(0x2000 | 0x70); // Shift+F1
  source.SetVisible(false);
  // No key is called "actPrint", so one is added and then overwritten by source, name included. It
  // can be found as "whatever" afterwards, and the count grows from 2 to 3.
  keys.SetByName("actPrint", source);
  TKey* printed = keys.Find("whatever"); // assignment copies the name too
  ASSERT_NE(printed, nullptr);
  EXPECT_EQ(keys.Count(), 3);
  EXPECT_EQ(printed->Caption(), "Print");
  EXPECT_EQ(printed->ShortCut(), 0x2070);
  EXPECT_FALSE(printed->Visible());
}

TEST(KeyMaps, MapsAssignAndStandAlone) {
  TKeyMaps maps(nullptr);
  TKeyMap* a = maps.Add();
  // A map without a name shows its class name instead.
  EXPECT_EQ(a->DisplayName(), "TKeyMap");
  a->SetName("Classic");
  a->Keys().Add("actOne")->SetShortCut(0x8000 | 'X');
  a->Keys().Add("actTwo");

  TKeyMap standalone; // no collection
  a->AssignTo(standalone);
  EXPECT_EQ(standalone.Name(), "Classic");
  ASSERT_EQ(standalone.Keys().Count(), 2);
  EXPECT_EQ(standalone.Keys().Items(0)->ShortCut(), 0x8000 | 'X');
  // A deep copy: changing the copy leaves the source alone.
  standalone.Keys().Items(0)->SetShortCut(0);
  EXPECT_EQ(a->Keys().Items(0)->ShortCut(), 0x8000 | 'X');

  TKeyMap* b = maps.Add();
  standalone.SetName("Mine");
  // Copies into the item already at index 1, so the pointer b stays valid and shows the new
  // contents.
  maps.SetItems(1, standalone);
  EXPECT_EQ(b->Name(), "Mine");
  EXPECT_EQ(b->Keys().Count(), 2);
  EXPECT_EQ(maps.Items(1)->DisplayName(), "Mine");
}

} // namespace
