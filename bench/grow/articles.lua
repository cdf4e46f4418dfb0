-- GET of article pages in turn from a list of paths, one per line in the file named by the
-- first argument (after --); each thread starts at its own place in the list.
local threads = 0
local paths = {}
local next_one = 0

function setup(thread)
  thread:set("thread_index", threads)
  threads = threads + 1
end

function init(args)
  for line in io.lines(args[1]) do paths[#paths + 1] = line end
  next_one = (thread_index * 997) % #paths
end

function request()
  next_one = next_one % #paths + 1
  return wrk.format("GET", paths[next_one])
end
