-- Text columns are nvarchar, so that every character is kept, rare ones included. The program
-- limits each text to its width counted in GB18030 bytes, which is never fewer than the UTF-16
-- units nvarchar counts, so the same widths hold. The collation still sets how texts compare.
IF DB_ID('Kavrel') IS NULL CREATE DATABASE Kavrel COLLATE Chinese_PRC_CI_AS;
GO
USE Kavrel;
GO
IF OBJECT_ID('EnrollData') IS NULL
CREATE TABLE EnrollData (
    Id int IDENTITY(1,1) PRIMARY KEY,
    Name nvarchar(6),
    Sex nvarchar(2),
    IDCard nvarchar(50),
    Photo image,
    College nvarchar(20),
    Major nvarchar(20),
    Grade nvarchar(10),
    Phone nvarchar(50),
    ExamRoom int,
    ExamChair int,
    ExamNumber nvarchar(50),
    ExamTime nvarchar(50),
    ExamYear nvarchar(10)
);
GO
