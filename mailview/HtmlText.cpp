#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstring>
#include <vector>

#include "MailView.h"

namespace mailview {

namespace {

bool NameIs(const xmlNode* Node, const char* const* Names) {
    if (Node->name == nullptr) return false;
    const char* name = reinterpret_cast<const char*>(Node->name);
    for (; *Names != nullptr; ++Names) {
        if (std::strcmp(name, *Names) == 0) return true;
    }
    return false;
}

// Elements whose content is never text for the reader.
const char* const kSkipped[] = {"head", "script", "style", "title", "template", "noscript", "object", "svg", nullptr};
// Elements that begin and end on a line of their own.
const char* const kBlocks[] = {"p",  "div", "li", "tr",  "table", "ul",         "ol", "h1", "h2", "h3",
                               "h4", "h5",  "h6", "hr",  "pre",   "blockquote", "dl", "dt", "dd", "section",
                               "article", "header", "footer", "address", "form", "center", nullptr};
const char* const kParagraphs[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "table", "blockquote", "pre", nullptr};

class TTextWriter {
public:
    void Text(const char* Utf8, bool Preformatted) {
        for (const char* c = Utf8; *c != '\0'; ++c) {
            const bool blank = *c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\f';
            if (Preformatted) {
                if (*c == '\r') continue;
                Put(*c);
                FPendingSpace = false;
            } else if (blank) {
                FPendingSpace = !FOut.empty() && FOut.back() != '\n';
            } else {
                if (FPendingSpace) Put(' ');
                FPendingSpace = false;
                Put(*c);
            }
        }
    }
    // Ends the current line; with Paragraph, leaves one empty line too.
    void Break(bool Paragraph) {
        FPendingSpace = false;
        if (FOut.empty()) return;
        const std::size_t want = Paragraph ? 2 : 1;
        std::size_t have = 0;
        while (have < FOut.size() && have < want && FOut[FOut.size() - 1 - have] == '\n') ++have;
        for (; have < want; ++have) Put('\n');
    }
    void Line() {  // <br>: a line break even after one
        FPendingSpace = false;
        Put('\n');
    }
    std::string Take() {
        while (!FOut.empty() && FOut.back() == '\n') FOut.pop_back();
        return std::move(FOut);
    }

private:
    void Put(char C) { FOut.push_back(C); }
    std::string FOut;
    bool FPendingSpace = false;
};

}  // namespace

std::string HtmlToText(std::string_view Html) {
    if (Html.empty()) return {};
    // The parser takes at most INT_MAX bytes: a longer document is cut there
    // (a mail is far smaller).
    const int size = Html.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(Html.size());
    // XML_PARSE_HUGE lifts the parser's nesting limit (256 elements), at
    // which it would stop and lose all the text after it. The tree is walked
    // without recursion below, and a deeply nested document costs no more
    // time than a flat one of the same size.
    htmlDocPtr doc = htmlReadMemory(Html.data(), size, nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                        HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED | HTML_PARSE_COMPACT |
                                        XML_PARSE_HUGE);
    if (doc == nullptr) return {};
    TTextWriter out;
    // Depth first without recursion; a node is visited on the way in and,
    // for blocks, again on the way out.
    struct TStep {
        xmlNode* Node;
        bool Leaving;
        int Pre;  // <pre> elements around it
    };
    std::vector<TStep> stack;
    {
        std::vector<xmlNode*> top;
        for (xmlNode* n = doc->children; n != nullptr; n = n->next) top.push_back(n);
        for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back({*it, false, 0});
    }
    static const char* const kPre[] = {"pre", "textarea", nullptr};
    static const char* const kBr[] = {"br", nullptr};
    while (!stack.empty()) {
        const TStep step = stack.back();
        stack.pop_back();
        xmlNode* node = step.Node;
        if (step.Leaving) {
            out.Break(NameIs(node, kParagraphs));
            continue;
        }
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content != nullptr) out.Text(reinterpret_cast<const char*>(node->content), step.Pre > 0);
            continue;
        }
        if (node->type != XML_ELEMENT_NODE) continue;
        if (NameIs(node, kSkipped)) continue;
        if (NameIs(node, kBr)) {
            out.Line();
            continue;
        }
        const bool block = NameIs(node, kBlocks);
        if (block) {
            out.Break(NameIs(node, kParagraphs));
            stack.push_back({node, true, step.Pre});
        }
        const int pre = step.Pre + (NameIs(node, kPre) ? 1 : 0);
        std::vector<xmlNode*> children;
        for (xmlNode* c = node->children; c != nullptr; c = c->next) children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false, pre});
    }
    xmlFreeDoc(doc);
    return out.Take();
}

}  // namespace mailview
