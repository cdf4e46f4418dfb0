/*
 * Holds VisibleText to one table of HTML inputs and the exact text expected for them. The rows are
 * grouped by rule: lines ended by blocks, folded blanks, decoded references, content that is not
 * shown, and a "<" that is only text. One loop runs them all, so a new rule is covered by adding a
 * row.
 */
#include "platform/html/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::html::VisibleText;

TEST(VisibleText, Table) {
  struct Case {
    // A std::string can hold a NUL byte, which the control character row needs: it passes its
    // length, 8, because a bare literal would end at the "\0" and lose the "d".
    std::string html, text;
  };
  const Case cases[] = {
      {"", ""},
      {"просто текст", "просто текст"},
      // Blocks end lines; a heading does not run into its paragraph.
      {"<h2>Заголовок</h2><p>Первый абзац.</p><p>Второй.</p>", "Заголовок\nПервый абзац.\nВторой."},
      {"<ul><li>один</li><li>два</li></ul>", "один\nдва"},
      {"строка<br>строка<BR/>ещё", "строка\nстрока\nещё"},
      {"<table><tr><td>a</td><td>b</td></tr></table>", "a\nb"},
      // Inline elements join their text as written.
      {"см. <a href=\"/x\">статью</a>, где <b>жирно</b> и <code>код</code>.",
       "см. статью, где жирно и код."},
      {"по<em>лу</em>слово", "полуслово"},
      {"слово<img src=\"a.png\" alt=\"x\">слово", "слово слово"},
      // Blanks fold; lines have none at either end.
      {"  <p>  много \n\t пробелов  </p>  \n ", "много пробелов"},
      {"<p>\n  a\n</p>\n\n<p>\n  b\n</p>", "a\nb"},
      // References, as platform/html/unescape.h decodes them.
      {"a &lt; b &amp;&amp; c &gt; d", "a < b && c > d"},
      {"&laquo;кавычки&raquo; &mdash; тире&nbsp;и&hellip;", "«кавычки» — тире\u00a0и…"},
      {"&#65;&#x42;&#X43;&#1078;", "ABCж"},
      {"&#65 без точки с запятой", "&#65 без точки с запятой"},
      {"&amp;lt; остаётся текстом", "&lt; остаётся текстом"},
      {"&unknown; &; & одинокий &#; &#x;", "&unknown; &; & одинокий &#; &#x;"},
      {"&#0;&#xD800;&#1114112;", "\uFFFD\uFFFD\uFFFD"},
      {"a&#2;b&#9;c", "a b c"},
      {std::string("a\x02"
                   "b\x7f"
                   " c\0d",
                   8),
       "a b c d"},
      {"пере&shy;нос", "пере\u00adнос"},
      // What is never shown.
      {"a<!-- скрыто -->b", "ab"},
      {"a<!-- не закрыт", "a"},
      {"<p>до</p><script>var x = '<p>&lt;'; alert(1)</script><p>после</p>", "до\nпосле"},
      {"<SCRIPT type=\"text/javascript\">x()</Script >после", "после"},
      {"<style>p { color: red }</style>текст", "текст"},
      {"<template><p>шаблон</p></template>видно", "видно"},
      {"<script>не закрыт", ""},
      {"<scripts>видно</scripts>", "видно"},
      {"<p title=\"a > b\">в атрибуте</p>", "в атрибуте"},
      {"<!DOCTYPE html><?xml version=\"1.0\"?>текст", "текст"},
      // A "<" that begins no tag is text.
      {"a < b, 3<4, <>", "a < b, 3<4, <>"},
      {"<p>незакрытый <b тег", "незакрытый <b тег"},
  };
  for (const auto& c : cases) {
    // The trace prints the input beside a mismatch, and EXPECT_EQ does not stop the test, so the
    // rows after a failing one still run.
    SCOPED_TRACE(c.html);
    EXPECT_EQ(VisibleText(c.html), c.text);
  }
}

}  // namespace
