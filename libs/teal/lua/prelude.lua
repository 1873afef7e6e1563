-- prelude.lua: the declarations of Lua 5.4's standard globals, in Teal, that every environment starts with.
--
-- Parsed once per compiler state (on the first new environment) and shared read-only. The driver takes
-- out what game code may not reach (io, os, package, debug, dofile, loadfile, load).

return [=[
global _G: {any:any}
global _VERSION: string
global arg: {string}
global assert: function<A>(A, ? any, ...: any): A
global collectgarbage: function(? string, ? number): number
global dofile: function(? string): any...
global error: function(? any, ? integer)
global getmetatable: function<T>(T): metatable<T>
global ipairs: function<A>({A}): (function({A}, integer): (integer, A), {A}, integer)
global load: function(any, ? string, ? string, ? {any:any}): (function(...: any): any..., string)
global loadfile: function(? string, ? string, ? {any:any}): (function(...: any): any..., string)
global next: function<K, V>({K:V}, ? K): (K, V)
global pairs: function<K, V>({K:V}): (function({K:V}, K): (K, V), {K:V}, K)
global pcall: function(function(...: any): any..., ...: any): boolean, any...
global print: function(...: any)
global rawequal: function(any, any): boolean
global rawget: function<K, V>({K:V}, K): V
global rawlen: function(any): integer
global rawset: function<K, V>({K:V}, K, V): {K:V}
global require: function(string): any
global select: function<T>(integer, ...: T): T...
global select: function(integer, ...: any): any...
global select: function(string, ...: any): integer
global setmetatable: function<T>(T, metatable<T>): T
global tonumber: function(string, integer): integer
global tonumber: function(any): number
global tostring: function(any): string
global type: function(any): string
global xpcall: function(function(...: any): any..., function(any): any, ...: any): boolean, any...

global record coroutine
   close: function(thread): boolean, string
   create: function(function(...: any): any...): thread
   isyieldable: function(): boolean
   resume: function(thread, ...: any): boolean, any...
   running: function(): thread, boolean
   status: function(thread): string
   wrap: function(function(...: any): any...): function(...: any): any...
   yield: function(...: any): any...
end

global record debug
   record GetInfoTable
      name: string
      namewhat: string
      source: string
      short_src: string
      linedefined: integer
      lastlinedefined: integer
      what: string
      currentline: integer
      istailcall: boolean
      nups: integer
      nparams: integer
      isvararg: boolean
      func: any
      activelines: {integer:boolean}
   end
   debug: function()
   traceback: function(? any, ? integer): string
   getinfo: function(thread, any, ? string): GetInfoTable
   getinfo: function(any, ? string): GetInfoTable
   sethook: function(...: any)
   gethook: function(...: any): any...
   getlocal: function(...: any): string, any
   getmetatable: function(any): {any:any}
   setmetatable: function<T>(T, {any:any}): T
   getupvalue: function(function(...: any): any..., integer): any...
   setupvalue: function(function(...: any): any..., integer, any): string
   upvalueid: function(function(...: any): any..., integer): userdata
end

global record io
   record FILE
      userdata
      close: function(FILE): boolean, string, integer
      flush: function(FILE)
      lines: function(FILE, ...: string | integer): function(): string...
      read: function(FILE, ...: string | integer): string...
      seek: function(FILE, ? string, ? integer): integer, string
      setvbuf: function(FILE, string, ? integer)
      write: function(FILE, ...: any): FILE, string
   end
   stderr: FILE
   stdin: FILE
   stdout: FILE
   close: function(? FILE): boolean, string, integer
   flush: function()
   input: function(? any): FILE
   lines: function(? string, ...: string | integer): function(): string...
   open: function(string, ? string): FILE, string
   output: function(? any): FILE
   popen: function(string, ? string): FILE, string
   read: function(...: string | integer): string...
   tmpfile: function(): FILE
   type: function(any): string
   write: function(...: any): FILE, string
end

global type FILE = io.FILE

global record math
   huge: number
   maxinteger: integer
   mininteger: integer
   pi: number
   abs: function(integer): integer
   abs: function(number): number
   acos: function(number): number
   asin: function(number): number
   atan: function(number, ? number): number
   ceil: function(number): integer
   cos: function(number): number
   deg: function(number): number
   exp: function(number): number
   floor: function(number): integer
   fmod: function(integer, integer): integer
   fmod: function(number, number): number
   log: function(number, ? number): number
   max: function(integer, ...: integer): integer
   max: function(number, ...: number): number
   min: function(integer, ...: integer): integer
   min: function(number, ...: number): number
   modf: function(number): integer, number
   rad: function(number): number
   random: function(integer, ? integer): integer
   random: function(): number
   randomseed: function(? integer, ? integer)
   sin: function(number): number
   sqrt: function(number): number
   tan: function(number): number
   tointeger: function(any): integer
   type: function(any): string
   ult: function(integer, integer): boolean
end

global record os
   clock: function(): number
   enum DateMode
      "*t" "!*t"
   end
   record DateTable
      year: integer
      month: integer
      day: integer
      hour: integer
      min: integer
      sec: integer
      wday: integer
      yday: integer
      isdst: boolean
   end
   date: function(DateMode, ? integer): DateTable
   date: function(? string, ? integer): string
   difftime: function(integer, integer): number
   execute: function(? string): boolean, string, integer
   exit: function(? any, ? boolean)
   getenv: function(string): string
   remove: function(string): boolean, string
   rename: function(string, string): boolean, string
   setlocale: function(? string, ? string): string
   time: function(? DateTable): integer
   tmpname: function(): string
end

global record package
   config: string
   cpath: string
   loaded: {string:any}
   loadlib: function(string, string): function(...: any): any...
   path: string
   preload: {string:function(...: any): any...}
   searchers: {function(string): any...}
   searchpath: function(string, string, ? string, ? string): string, string
end

global record string
   byte: function(string, ? integer, ? integer): integer...
   char: function(...: integer): string
   dump: function(function(...: any): any..., ? boolean): string
   find: function(string, string, ? integer, ? boolean): integer, integer, string...
   format: function(string, ...: any): string
   gmatch: function(string, string, ? integer): function(): string...
   gsub: function(string, string, any, ? integer): string, integer
   len: function(string): integer
   lower: function(string): string
   match: function(string, string, ? integer): string...
   pack: function(string, ...: any): string
   packsize: function(string): integer
   rep: function(string, integer, ? string): string
   reverse: function(string): string
   sub: function(string, integer, ? integer): string
   unpack: function(string, string, ? integer): any...
   upper: function(string): string
end

global record table
   concat: function({any}, ? string, ? integer, ? integer): string
   insert: function<A>({A}, A)
   insert: function<A>({A}, integer, A)
   move: function<A>({A}, integer, integer, integer, ? {A}): {A}
   record PackTable
      {any}
      n: integer
   end
   pack: function(...: any): PackTable
   remove: function<A>({A}, ? integer): A
   sort: function<A>({A}, ? function(A, A): boolean)
   unpack: function<A>({A}, ? integer, ? integer): A...
   unpack: function<A1, A2>({A1, A2}): A1, A2
   unpack: function<A1, A2, A3>({A1, A2, A3}): A1, A2, A3
   unpack: function<A1, A2, A3, A4>({A1, A2, A3, A4}): A1, A2, A3, A4
   unpack: function<A1, A2, A3, A4, A5>({A1, A2, A3, A4, A5}): A1, A2, A3, A4, A5
end

global record utf8
   char: function(...: integer): string
   charpattern: string
   codepoint: function(string, ? integer, ? integer, ? boolean): integer...
   codes: function(string, ? boolean): function(string, ? integer): (integer, integer)
   len: function(string, ? integer, ? integer, ? boolean): integer, integer
   offset: function(string, integer, ? integer): integer
end
]=]
