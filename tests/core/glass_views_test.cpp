#include <gtest/gtest.h>

#include "glass_views.h"

namespace
{

struct layer_case
{
  double window, view; // the user's amounts
  double layer;        // what the view paints over the window's glass
  bool clamped;        // the view's amount was below the window's
};

std::ostream &
operator<< (std::ostream &os, const layer_case &c)
{
  return os << "window " << c.window << ", view " << c.view;
}

class layer_test : public testing::TestWithParam<layer_case>
{
};

TEST_P (layer_test, lets_through_what_the_view_amount_says)
{
  const layer_case &c = GetParam ();
  bool clamped = !c.clamped;
  const double layer = rgba_glass_view_layer (c.window, c.view, &clamped);
  EXPECT_NEAR (layer, c.layer, 1e-12);
  EXPECT_EQ (clamped, c.clamped);
  // What the window's glass and the layer over it let through together.
  const double view = c.view < c.window ? c.window : c.view;
  if (c.window < 1.0)
    {
      EXPECT_NEAR ((1 - c.window) * (1 - layer), 1 - view, 1e-12);
    }
}

const layer_case layer_cases[] = {
  { 0.5, 0.8, 0.6, false },
  { 0.6, 0.95, 0.875, false },
  { 0.5, 0.5, 0.0, false },
  { 0.75, 1.0, 1.0, false },
  { 0.0, 0.7, 0.7, false },
  { 0.0, 0.0, 0.0, false },
  // Below the window's: the window's, a layer that adds nothing.
  { 0.6, 0.3, 0.0, true },
  { 0.5, 0.0, 0.0, true },
  // Opaque windows: nothing shows through, whatever the view says.
  { 1.0, 1.0, 1.0, false },
  { 1.0, 0.9, 1.0, true },
};

INSTANTIATE_TEST_SUITE_P (cases, layer_test, testing::ValuesIn (layer_cases));

} // namespace
