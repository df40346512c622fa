/*
 * Holds two XML texts compiled into the program and registers them as resources of the module
 * wdInfo. RegisterDefaultDocuments looks for DefaultTemplate in that module and, when it is
 * absent, registers both texts under the names DefaultFilters and DefaultTemplate. The compiler
 * sees the texts as plain strings, so a mistake in the markup does not show at build time.
 */
#include "terminal/foundation/wdNamedDocuments.h"

#include "platform/xml/XmlResources.h"

// The built-in documents written when "filters.xml" or "template.xml" is missing.
namespace {

// An empty root element keeps the document well formed while it holds no filters. The XML
// declaration must be the very first characters of a document, so it follows the opening delimiter
// directly, without a line break.
constexpr const char kDefaultFilters[] = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<filters/>
)xml";

// In each table the column widths add up to slightly less than the w of its Position: Quotes uses
// 144 of 160 and News 1255 of 1280, so adding or widening a column calls for a look at that value
// too. The Order key need not be a shown column; both index tables sort by SECID, which they do
// not list. The template names are Cyrillic and the declaration promises UTF-8, so this source has
// to be saved in that encoding.
constexpr const char kDefaultTemplate[] = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<templates>
  <Chart Code="Chart">
    <Template Name="График" Default="0">
      <Position w="1280" h="258"/>
      <Styles>
        <Color>clBlack</Color>
        <Font Name="Tahoma" Size="8" Color="clWhite"/>
        <Items>
          <Item Name="Grid">
            <ForeColor>$00505050</ForeColor>
          </Item>
          <Item Name="Line">
            <ForeColor>clWhite</ForeColor>
          </Item>
          <Item Name="Rise">
            <ForeColor>clLime</ForeColor>
          </Item>
          <Item Name="Fall">
            <ForeColor>clRed</ForeColor>
          </Item>
        </Items>
      </Styles>
      <Options Scale="2" ItemSize="16"/>
    </Template>
  </Chart>
  <Table Code="Turnover">
    <Position w="390" h="180"/>
    <Template Name="Обороты" Default="1">
      <Columns>
        <Column Name="TITLE" Width="96"/>
        <Column Name="VALTODAY" Width="63"/>
        <Column Name="VALTODAY_USD" Width="57"/>
        <Column Name="NUMTRADES" Width="47"/>
        <Column Name="UPDATETIME" Width="112"/>
      </Columns>
      <Options>
        <Header WordWrap="1"/>
        <Global FitWidth="1" RowHilight="1"/>
      </Options>
    </Template>
  </Table>
  <Table Code="Quotes">
    <Position w="160" h="391"/>
    <Template Name="Котировки" Default="1">
      <Mode>Z-Mode</Mode>
      <Columns>
        <Column Name="QUANTITYB" Width="48"/>
        <Column Name="PRICE" Width="48"/>
        <Column Name="QUANTITYS" Width="48"/>
      </Columns>
      <Options>
        <Header WordWrap="1"/>
        <Global FitWidth="1" RowHilight="1"/>
      </Options>
    </Template>
  </Table>
  <Table Code="Secs/stock/index">
    <Position w="550" h="580"/>
    <Template Name="Индексы акций" Default="1">
      <Columns>
        <Column Name="NAME" Width="167"/>
        <Column Name="SHORTNAME" Width="71"/>
        <Column Name="CURRENTVALUE" Width="51"/>
        <Column Name="LASTVALUE" Width="51"/>
        <Column Name="OPENVALUE" Width="51"/>
        <Column Name="LASTCHANGEPRC" Width="43"/>
        <Column Name="MONTHCHANGEPRC" Width="45"/>
        <Column Name="UPDATETIME" Width="53"/>
      </Columns>
      <Options>
        <Header WordWrap="1"/>
        <Global FitWidth="1" RowHilight="1"/>
      </Options>
      <Order>SECID</Order>
    </Template>
  </Table>
  <Table Code="Secs/state/index">
    <Position w="550" h="120"/>
    <Template Name="Индексы облигаций" Default="1">
      <Columns>
        <Column Name="NAME" Width="190"/>
        <Column Name="SHORTNAME" Width="51"/>
        <Column Name="CURRENTVALUE" Width="59"/>
        <Column Name="LASTVALUE" Width="62"/>
        <Column Name="OPENVALUE" Width="53"/>
        <Column Name="LASTCHANGEPRC" Width="54"/>
        <Column Name="UPDATETIME" Width="64"/>
      </Columns>
      <Options>
        <Header WordWrap="1"/>
        <Global FitWidth="1" RowHilight="1"/>
      </Options>
      <Order>SECID</Order>
    </Template>
  </Table>
  <Table Code="Secs/currency/basket">
    <Position w="550" h="100"/>
    <Template Name="Бивалютная корзина" Default="1">
      <Columns>
        <Column Name="SHORTNAME" Width="93"/>
        <Column Name="OPEN" Width="62"/>
        <Column Name="HIGH" Width="62"/>
        <Column Name="LOW" Width="62"/>
        <Column Name="LAST" Width="62"/>
        <Column Name="PREVPRICE" Width="62"/>
        <Column Name="LASTTOPREVPRICE" Width="62"/>
        <Column Name="UPDATETIME" Width="67"/>
      </Columns>
      <Options>
        <Header WordWrap="1"/>
        <Global FitWidth="1" RowHilight="1"/>
      </Options>
    </Template>
  </Table>
  <Table Code="News">
    <Position x="0" y="0" w="1280" h="312"/>
    <Template Name="Новости" Default="1">
      <Columns>
        <Column Name="TITLE" Width="1000"/>
        <Column Name="SOURCE" Width="144"/>
        <Column Name="PUBDATE" Width="111"/>
      </Columns>
      <Options>
        <Global FitWidth="1" RowHilight="1"/>
      </Options>
      <Order>PUBDATE desc</Order>
    </Template>
    <HideDecDigits/>
  </Table>
</templates>
)xml";

} // namespace

void RegisterDefaultDocuments() {
  // The template stands for both documents in this test: a module that already has one is left
  // alone, filters included.
  if (FindXmlResource(FindXmlResourceModule("wdInfo"), "DefaultTemplate")) return;
  // The filters go in first. The test above looks for the template, so if this call throws, a
  // later call still tries both.
  RegisterXmlResource("DefaultFilters", kDefaultFilters, "wdInfo");
  RegisterXmlResource("DefaultTemplate", kDefaultTemplate, "wdInfo");
}
