-- Replaces one map tile by another in a list of levels.
--
--   trinket-cli script replace-tile.lua game.nes -- FROM TO [LEVELS]
--
-- FROM and TO are tiles, 0 to 255 (decimal, or hexadecimal as 0x21);
-- LEVELS is "all" (the default) or numbers and ranges such as 1,3,5-9.
-- In the editor (Scripts > Run Script...) it replaces in the level being
-- edited, with FROM and TO below.

local from = tonumber(arg[1] or "0x0B")
local to = tonumber(arg[2] or "0x21")
local levels = arg[3] or "all"
assert(from and to, "usage: replace-tile.lua FROM TO [LEVELS]")

local chosen = {}
if arg[1] == nil then
  -- In the editor: the level being edited, the one the script can change.
  chosen[1] = image.editing
elseif levels == "all" then
  for n = 1, #image.levels do chosen[#chosen + 1] = n end
else
  for part in levels:gmatch("[^,]+") do
    local first, last = part:match("^(%d+)-(%d+)$")
    first = tonumber(first or part)
    last = tonumber(last or first)
    assert(first and last and first <= last, "not a level or a range of levels: " .. part)
    for n = first, last do chosen[#chosen + 1] = n end
  end
end

local total = 0
for _, n in ipairs(chosen) do
  local changed = image:level(n):replace(from, to)
  if changed > 0 then
    print(string.format("level %d: %d cells", n, changed))
    total = total + changed
  end
end
print(string.format("tile 0x%02X -> 0x%02X: %d cells in %d levels", from, to, total, #chosen))
