-- Pipelined pairs, one pair per round trip on each connection: an administrator's tag edit
-- that flushes the page cache, then the article page, which therefore misses the cache.
-- Every thread edits its own 16 tags in turn, one per connection of wrk -t4 -c64 (the edit
-- writes the values the tag already has), so concurrent edits do not queue on one row's lock.
-- Arguments (after --): id of the first bench tag, article path, Basic credentials (Base64),
-- and "edit-only" to send the edits alone.
local tags_per_thread = 16
local threads = 0
local requests = {}
local next_one = 0

function setup(thread)
  thread:set("thread_index", threads)
  threads = threads + 1
end

function init(args)
  local first_tag, article, auth, edit_only = tonumber(args[1]), args[2], args[3], args[4]
  for i = 0, tags_per_thread - 1 do
    local n = thread_index * tags_per_thread + i
    local edit = wrk.format("POST", "/admin/tag/edit/" .. (first_tag + n), {
      ["Host"] = wrk.headers["Host"],
      ["Authorization"] = "Basic " .. auth,
      ["Content-Type"] = "application/x-www-form-urlencoded",
    }, "tag=bench-" .. n .. "&url=bench-flush-" .. n)
    if edit_only == "edit-only" then
      requests[i + 1] = edit
    else
      requests[i + 1] = edit .. wrk.format("GET", article, { ["Host"] = wrk.headers["Host"] })
    end
  end
end

function request()
  next_one = next_one % tags_per_thread + 1
  return requests[next_one]
end
