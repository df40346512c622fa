#pragma once
// The market windows' codes and the settings of the main window's order-book action: the order book
// ("Quotes"), the history by date ("HistByDate") and by period ("HistByPeriod") and the news
// ("News") are mapped to their window classes in the table windows' factory.
class TVekBrowseAction;

// Registers the table windows' factory (when not yet) and the four codes; a code mapped before keeps
// its class.
void RegisterMarketWindows();
// The order-book action: name and caption "Quotes", its parameters, store, fields, hidden fields,
// options and the colour entries of the buy, sell, matching and closing-auction areas.
void SetupQuotesAction(TVekBrowseAction& Action);
