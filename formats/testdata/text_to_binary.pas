{ The independent oracle of the form tests: the toolkit-compatible text-to-binary conversion
  of Free Pascal's run-time library, reading standard input and writing standard output. }
program text_to_binary;
{$mode objfpc}{$H+}
uses Classes, SysUtils;
var i, o: TStream;
begin
  i := THandleStream.Create(StdInputHandle);
  o := THandleStream.Create(StdOutputHandle);
  try
    ObjectTextToBinary(i, o);
  except
    on E: Exception do begin WriteLn(StdErr, E.ClassName, ': ', E.Message); Halt(2); end;
  end;
end.
