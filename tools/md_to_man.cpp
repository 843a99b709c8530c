// md_to_man IN.md OUT.1 TITLE NAME SUMMARY DATE [SEE-ALSO...]: writes the
// manual page of a program from its Markdown document, so that the page and
// the document never say different things. It reads the little Markdown the
// project's documents use: headings, paragraphs, bullet lists (two levels),
// fenced code blocks, tables, `code`, **bold**, *emphasis* and links.
//
// The page has the usual sections in the usual order: NAME, SYNOPSIS (every
// usage line that opens a command's section, "NAME COMMAND ..."),
// DESCRIPTION (the text before the first "##" heading), COMMANDS (each
// "##" section), then the sections the document names with headings of
// their own ("## Options", "## Exit status", "## Environment", "## Files",
// "## Examples") and SEE ALSO. Tables become tbl tables.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Characters a terminal's man may not show, as roff writes them.
std::string Plain(const std::string& text) {
  static const std::pair<const char*, const char*> kReplacements[] = {
      {"\u2026", "..."}, {"\u00d7", "x"}, {"\u2192", "\\(->"}, {"\u2014", "\\(em"}, {"\u2013", "\\(en"},
      {"\u2018", "'"},   {"\u2019", "'"}, {"\u201c", "\""},    {"\u201d", "\""},
  };
  std::string replaced = text;
  for (const auto& [from, to] : kReplacements) {
    for (std::size_t at = replaced.find(from); at != std::string::npos;
         at = replaced.find(from, at + std::string(to).size())) {
      replaced.replace(at, std::string(from).size(), to);
    }
  }
  // Any other character beyond ASCII as roff's own name for it, \[u2212].
  std::string out;
  for (std::size_t i = 0; i < replaced.size();) {
    const auto c = static_cast<unsigned char>(replaced[i]);
    const int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length <= 1 || i + static_cast<std::size_t>(length) > replaced.size()) {
      out += length == 1 ? replaced[i] : '?';
      ++i;
      continue;
    }
    unsigned code = c & (0xFFu >> (length + 1));
    for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(replaced[i + k]) & 0x3Fu);
    char name[16];
    std::snprintf(name, sizeof name, "\\[u%04X]", code);
    out += name;
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// Text with roff's special characters escaped: backslashes, and hyphens,
// which roff would otherwise print as hyphens rather than the minus signs
// that options are typed with.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// One line of running text with its inline marks turned into roff fonts.
std::string Inline(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  bool bold = false;
  bool italic = false;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '`') {
      const std::size_t end = text.find('`', i + 1);
      if (end != std::string::npos) {
        out += "\\fB";
        out += Escape(text.substr(i + 1, end - i - 1));
        out += bold ? "\\fB" : italic ? "\\fI" : "\\fR";
        i = end + 1;
        continue;
      }
    }
    if (text.compare(i, 2, "**") == 0) {
      bold = !bold;
      out += bold ? "\\fB" : "\\fR";
      i += 2;
      continue;
    }
    if (c == '*' && i + 1 < text.size() && text[i + 1] != ' ' && !italic) {
      const std::size_t end = text.find('*', i + 1);
      if (end != std::string::npos) {
        italic = true;
        out += "\\fI";
        ++i;
        continue;
      }
    }
    if (c == '*' && italic) {
      italic = false;
      out += "\\fR";
      ++i;
      continue;
    }
    if (c == '[') {
      const std::size_t close = text.find("](", i);
      const std::size_t end = close == std::string::npos ? close : text.find(')', close);
      if (end != std::string::npos) {
        const std::string label = text.substr(i + 1, close - i - 1);
        const std::string url = text.substr(close + 2, end - close - 2);
        out += Inline(label);
        if (url.rfind("http", 0) == 0) {
          out += " <";
          out += Escape(url);
          out += '>';
        }
        i = end + 1;
        continue;
      }
    }
    out += Escape(std::string(1, c));
    ++i;
  }
  return out;
}

// A line of output that roff must not take for a request.
std::string Line(const std::string& text) {
  if (!text.empty() && (text[0] == '.' || text[0] == '\'')) return "\\&" + text;
  return text;
}

std::string Trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  bool code = false;
  for (std::size_t i = 1; i < row.size(); ++i) {
    const char c = row[i];
    if (c == '`') code = !code;
    if (c == '|' && !code) {
      cells.push_back(Trim(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  return cells;
}

std::size_t Indent(const std::string& line) {
  const std::size_t n = line.find_first_not_of(' ');
  return n == std::string::npos ? line.size() : n;
}

bool IsItem(const std::string& line) {
  const std::size_t n = Indent(line);
  return line.compare(n, 2, "- ") == 0;
}

// The sections of their own a document may have, by their "##" heading,
// in the order the page gives them.
const std::pair<const char*, const char*> kOwnSections[] = {
    {"Options", "OPTIONS"},         {"Exit status", "EXIT STATUS"}, {"Environment", "ENVIRONMENT"},
    {"Files", "FILES"},             {"Examples", "EXAMPLES"},
};

class Writer {
 public:
  // The page's sections after NAME, in order.
  std::string page() const {
    std::string out;
    if (!synopsis_.empty()) {
      out += ".SH SYNOPSIS\n.nf\n";
      for (const std::string& usage : synopsis_) out += Line(Plain(Escape(usage))) + "\n";
      out += ".fi\n";
    }
    out += ".SH DESCRIPTION\n" + sections_.at("DESCRIPTION").str();
    if (sections_.count("COMMANDS")) out += ".SH COMMANDS\n" + sections_.at("COMMANDS").str();
    for (const auto& [heading, name] : kOwnSections) {
      if (sections_.count(name)) out += std::string(".SH ") + name + "\n" + sections_.at(name).str();
    }
    return out;
  }

  void convert(const std::vector<std::string>& lines, const std::string& program) {
    std::string section;  // the "##" heading above, for "###" sub-headings
    bool usage = false;   // the next code block holds a command's usage lines
    select("DESCRIPTION");
    for (std::size_t i = 0; i < lines.size();) {
      const std::string& line = lines[i];
      if (Trim(line).empty()) {
        ++i;
        continue;
      }
      if (line.rfind("<!--", 0) == 0) {  // a comment, for the document's readers' tools
        while (i < lines.size() && lines[i].find("-->") == std::string::npos) ++i;
        ++i;
        continue;
      }
      if (line.rfind("# ", 0) == 0) {  // the document's title is the page's NAME
        endList();
        ++i;
        continue;
      }
      if (line.rfind("## ", 0) == 0) {
        endList();
        section = line.substr(3);
        const char* own = nullptr;
        for (const auto& [heading, name] : kOwnSections) {
          if (section == heading) own = name;
        }
        ++i;
        if (own != nullptr) {
          select(own);
          command_ = false;
          usage = false;
          continue;
        }
        select("COMMANDS");
        // A command's section is named as it is typed; another (a guide to
        // several commands) keeps its own title.
        command_ = section.find(' ') == std::string::npos;
        usage = true;
        *out_ << ".SS \"" << Escape(command_ ? program + " " + section : section) << "\"\n";
        continue;
      }
      if (line.rfind("### ", 0) == 0) {
        endList();
        const std::string title = line.substr(4);
        const bool sub = command_ && title.find(' ') == std::string::npos;  // "### create"
        usage = sub;
        *out_ << ".SS \"" << Escape(sub ? program + " " + section + " " + title : title) << "\"\n";
        ++i;
        continue;
      }
      if (line.rfind("```", 0) == 0) {
        *out_ << (depth_ > 0 ? ".IP\n" : ".PP\n") << ".RS 4\n.nf\n";
        for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) {
          *out_ << Line(Plain(Escape(lines[i]))) << "\n";
          // The usage lines that open a command's section are its synopsis.
          if (usage && lines[i].rfind(program + " ", 0) == 0) {
            std::string text = lines[i];
            const std::size_t note = text.find("   ");
            if (note != std::string::npos) text = text.substr(0, note);
            if (std::find(synopsis_.begin(), synopsis_.end(), text) == synopsis_.end()) synopsis_.push_back(text);
          }
        }
        usage = false;
        ++i;
        *out_ << ".fi\n.RE\n";
        continue;
      }
      if (line.rfind("|", 0) == 0) {
        endList();
        i = table(lines, i);
        continue;
      }
      if (IsItem(line)) {
        const std::size_t level = Indent(line) / 2 + 1;
        while (depth_ > level) {
          *out_ << ".RE\n";
          --depth_;
        }
        while (depth_ < level) {
          if (depth_ > 0) *out_ << ".RS\n";
          ++depth_;
        }
        std::string text = Trim(line).substr(2);
        for (++i; i < lines.size() && !Trim(lines[i]).empty() && !IsItem(lines[i]) &&
                  lines[i].rfind("```", 0) != 0 && Indent(lines[i]) > 0;
             ++i) {
          text += ' ';
          text += Trim(lines[i]);
        }
        *out_ << ".IP \\(bu 2\n" << Line(Plain(Inline(text))) << "\n";
        continue;
      }
      // A paragraph: the lines up to a blank one or another block. Indented
      // lines after a list item belong to that item.
      if (Indent(line) == 0) endList();
      std::string text = Trim(line);
      for (++i; i < lines.size() && !Trim(lines[i]).empty() && !IsItem(lines[i]) &&
                lines[i].rfind("```", 0) != 0 && lines[i].rfind("|", 0) != 0 && lines[i].rfind("#", 0) != 0;
           ++i) {
        text += ' ';
        text += Trim(lines[i]);
      }
      *out_ << (depth_ > 0 ? ".IP\n" : ".PP\n") << Line(Plain(Inline(text))) << "\n";
    }
    endList();
  }

 private:
  void endList() {
    while (depth_ > 1) {
      *out_ << ".RE\n";
      --depth_;
    }
    depth_ = 0;
  }

  // A table as tbl lays it out: a bold header row, each cell a text block
  // that wraps, ragged on the right. The last column fills the line; each of
  // the others is as wide as its widest cell, up to a limit, and never
  // narrower than its longest word.
  std::size_t table(const std::vector<std::string>& lines, std::size_t i) {
    const std::vector<std::string> header = Cells(lines[i]);
    i += 2;  // the header and the |---| line
    std::vector<std::vector<std::string>> rows;
    for (; i < lines.size() && lines[i].rfind("|", 0) == 0; ++i) {
      std::vector<std::string> row = Cells(lines[i]);
      if (!row.empty()) rows.push_back(std::move(row));
    }
    const std::size_t columns = header.size();
    std::vector<std::size_t> widths(columns, 0);
    for (std::size_t c = 0; c + 1 < columns; ++c) {
      std::size_t widest = 0, longestWord = 0;
      auto measure = [&](const std::string& cell) {
        const std::string text = Shown(cell);
        widest = std::max(widest, text.size());
        std::istringstream words(text);
        for (std::string word; words >> word;) longestWord = std::max(longestWord, word.size());
      };
      measure(header[c]);
      for (const auto& r : rows) measure(c < r.size() ? r[c] : std::string());
      constexpr std::size_t kMostWidth = 28;  // in ens
      widths[c] = std::max(longestWord, std::min(widest, kMostWidth)) + 1;
    }
    auto format = [&](const char* font) {
      std::string f;
      for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0) f += ' ';
        f += std::string("l") + font;
        f += c + 1 == columns ? "x" : "w(" + std::to_string(widths[c]) + "n)";
      }
      return f;
    };
    *out_ << ".PP\n.TS\nallbox tab(\t);\n" << format("b") << "\n" << format("") << ".\n";
    auto row = [&](const std::vector<std::string>& cells) {
      for (std::size_t c = 0; c < columns; ++c) {
        const std::string cell = c < cells.size() ? cells[c] : std::string();
        *out_ << (c == 0 ? "" : "\t") << "T{\n.ad l\n" << Line(Plain(Inline(cell))) << "\nT}";
      }
      *out_ << "\n";
    };
    row(header);
    for (const auto& r : rows) row(r);
    *out_ << ".TE\n";
    return i;
  }

  // A cell's text as a reader sees it, marks dropped, one character a
  // letter, for measuring.
  static std::string Shown(const std::string& cell) {
    std::string out;
    for (std::size_t k = 0; k < cell.size(); ++k) {
      const auto c = static_cast<unsigned char>(cell[k]);
      if (c == '`' || c == '*') continue;
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte of UTF-8
      out += static_cast<char>(c);
    }
    return out;
  }

  void select(const std::string& name) { out_ = &sections_[name]; }

  std::map<std::string, std::ostringstream> sections_;
  std::ostringstream* out_ = nullptr;
  std::vector<std::string> synopsis_;
  std::size_t depth_ = 0;
  bool command_ = false;  // the "##" section above is a command's
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::cerr << "usage: md_to_man IN.md OUT.1 TITLE NAME SUMMARY DATE [SEE-ALSO...]\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "md_to_man: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  std::ostringstream page;
  const std::string name = argv[4];
  // The first line asks man to run the page through tbl, for its tables.
  page << "'\\\" t\n"
       << ".TH " << argv[3] << " 1 \"" << argv[6] << "\" \"Trinket\" \"User Commands\"\n"
       << ".nh\n"
       << ".SH NAME\n"
       << Escape(name) << " \\- " << Escape(argv[5]) << "\n";
  Writer writer;
  writer.convert(lines, name);
  page << writer.page();
  if (argc > 7) {
    page << ".SH SEE ALSO\n";
    for (int i = 7; i < argc; ++i) page << ".BR " << Escape(argv[i]) << " (1)" << (i + 1 < argc ? "," : "") << "\n";
  }

  std::ofstream out(argv[2], std::ios::trunc);
  out << page.str();
  out.close();
  if (!out) {
    std::cerr << "md_to_man: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
