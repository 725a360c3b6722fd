-- d
insert into "u v" (k, x) values (null, 1) returning k