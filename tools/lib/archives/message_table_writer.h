// Writes the engine message table (".ddb") from key and text pairs, and reads those pairs from a text
// file: one entry per line, the key and its text separated by a tab, with the escapes \n, \t and \\.
#pragma once

#include <string>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::string, std::string>> MessageList;

// The entries sorted by key in byte order; duplicate keys or more than 1,024 entries are refused.
bool buildMessageTable(const MessageList& messages, int doubleByteFlag, std::string& table, std::string& error);
bool parseMessageText(const std::string& text, MessageList& messages, std::string& error);
