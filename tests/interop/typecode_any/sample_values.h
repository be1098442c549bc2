// The sample values that both sides of the test insert and expect, built
// from either side's C++ types.
#pragma once

struct Sample_Item_Value {
  int n;
  const char *label;
};
constexpr Sample_Item_Value sample_item_value = {7, "seven"};
constexpr Sample_Item_Value sample_seq_values[] = {{1, "one"}, {2, "two"}, {3, "three"}};
constexpr Sample_Item_Value sample_pair_values[] = {{1, "first"}, {2, "second"}};
constexpr int sample_failure_code = 42;
constexpr const char *sample_failure_why = "no reason";

template <typename Item>
Item sample_item(const Sample_Item_Value &v) {
  Item i;
  i.n = v.n;
  i.label = v.label;
  return i;
}

template <typename Pair>
Pair sample_pair() {
  Pair p;
  p.first = sample_item<decltype(p.first)>(sample_pair_values[0]);
  p.second = sample_item<decltype(p.second)>(sample_pair_values[1]);
  return p;
}
